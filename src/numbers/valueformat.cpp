#include "numbers/valueformat.hpp"

#include <bit>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstring>

namespace {

static_assert(std::endian::native == std::endian::little, "digits are laid out from the low byte up");

// Eight bytes at once, the first of them at `out`.
void put8(char* out, uint64_t bytes) { std::memcpy(out, &bytes, 8); }

// The low `count` bytes (at most 7) of a word.
uint64_t lowbytes(uint64_t word, unsigned count) { return word & ((uint64_t{1} << (8 * count)) - 1); }

// The digits below are the six held in the low bytes of `digits`, the first
// lowest, of which the first k are written, of a value whose first digit has
// the decimal exponent `exponent`. They stay in a register and are stored
// eight bytes at a time, where copies from memory just written would wait for
// it; what lands past the end is overwritten by whatever follows, or left in
// the room `out` has.

// Scientific notation, for exponents below -4 or above 5.
char* layscientific(char* out, uint64_t digits, int k, int exponent) {
    out[0] = static_cast<char>(digits);
    out[1] = '.';
    put8(out + 2, digits >> 8);
    out += k > 1 ? k + 1 : 1;
    out[0] = 'e';
    out[1] = exponent < 0 ? '-' : '+';
    int magnitude = exponent < 0 ? -exponent : exponent;
    out += 2;
    if (magnitude >= 100) *out++ = static_cast<char>('0' + magnitude / 100);
    out[0] = static_cast<char>('0' + magnitude / 10 % 10);
    out[1] = static_cast<char>('0' + magnitude % 10);
    return out + 2;
}

// Fixed notation, for exponents from -4 to 5, with no branch on the exponent:
// a table whose values differ in size would mispredict one at most values.
// Both layouts are made in registers and the one wanted is stored.
char* layfixed(char* out, uint64_t digits, int k, int exponent) {
    bool below = exponent < 0;
    // Below 1: "0.", -exponent - 1 zeros, the digits; 2 to 5 bytes before them.
    auto offset = static_cast<unsigned>(below ? 1 - exponent : 2);
    unsigned __int128 small = static_cast<unsigned __int128>(digits) << (8 * offset) |
                              lowbytes(0x303030303030'2e30, offset);
    unsigned smallsize = offset + static_cast<unsigned>(k);
    // From 1 on: the integer's digits, then the point and the rest if any.
    auto integer = static_cast<unsigned>(below ? 1 : exponent + 1);
    uint64_t large = lowbytes(digits, integer) | uint64_t{'.'} << (8 * integer) |
                     (digits >> (8 * integer)) << (8 * (integer + 1));
    unsigned largesize = static_cast<unsigned>(k) > integer ? static_cast<unsigned>(k) + 1 : integer;
    put8(out, below ? static_cast<uint64_t>(small) : large);
    put8(out + 8, below ? static_cast<uint64_t>(small >> 64) : 0);
    return out + (below ? smallsize : largesize);
}

// Powers of ten as doubles: 10^-22 to 10^22, each the nearest double (from
// 10^0 up, the power itself).
constexpr int scalelimit = 22;
constexpr double powers[] = {1e-22, 1e-21, 1e-20, 1e-19, 1e-18, 1e-17, 1e-16, 1e-15, 1e-14, 1e-13, 1e-12, 1e-11,
                             1e-10, 1e-9,  1e-8,  1e-7,  1e-6,  1e-5,  1e-4,  1e-3,  1e-2,  1e-1,  1e0,   1e1,
                             1e2,   1e3,   1e4,   1e5,   1e6,   1e7,   1e8,   1e9,   1e10,  1e11,  1e12,  1e13,
                             1e14,  1e15,  1e16,  1e17,  1e18,  1e19,  1e20,  1e21,  1e22};
// The decimal exponents whose first digit the powers above can bring to the sixth place.
constexpr int lowestexponent = 5 - scalelimit;
constexpr int highestexponent = 5 + scalelimit;
// 10^-17 to 10^28 as the nearest doubles: where a decimal exponent begins.
constexpr double bounds[] = {1e-17, 1e-16, 1e-15, 1e-14, 1e-13, 1e-12, 1e-11, 1e-10, 1e-9, 1e-8, 1e-7, 1e-6,
                             1e-5,  1e-4,  1e-3,  1e-2,  1e-1,  1e0,   1e1,   1e2,   1e3,  1e4,  1e5,  1e6,
                             1e7,   1e8,   1e9,   1e10,  1e11,  1e12,  1e13,  1e14,  1e15, 1e16, 1e17, 1e18,
                             1e19,  1e20,  1e21,  1e22,  1e23,  1e24,  1e25,  1e26,  1e27, 1e28};

// Rounds a positive value to six significant digits with double arithmetic:
// `six` gets them as an integer from 100000 to 999999 and `exponent` the
// decimal exponent of the first. The power of ten it is scaled by and the
// product are each within half a unit in the last place, together far below
// what rounding to six digits can see, except when the value lies within a
// hair of a tie: then, and for values too large or small for the powers
// above, or where a power's rounding puts the value on the wrong side of a
// decimal exponent, it gives up.
bool roundtosix(double magnitude, uint32_t& six, int& exponent) {
    // The binary exponent times log10(2), in fixed point: the decimal one, or one less.
    int binary = static_cast<int>(std::bit_cast<uint64_t>(magnitude) >> 52) - 1023;
    int decimal = (binary * 78913) >> 18;
    if (decimal < lowestexponent || decimal >= highestexponent) return false;
    decimal += magnitude >= bounds[decimal + 1 - lowestexponent] ? 1 : 0;
    double scaled = magnitude * powers[5 - decimal + scalelimit];
    if (scaled < 1e5 || scaled >= 1e6) return false;
    auto whole = static_cast<uint32_t>(scaled);
    double fraction = scaled - static_cast<double>(whole);
    if (std::fabs(fraction - 0.5) < 1e-9) return false;
    six = whole + (fraction > 0.5 ? 1 : 0);
    // 999999.5 and up round to the next power of ten.
    bool carry = six == 1000000;
    six = carry ? 100000 : six;
    exponent = decimal + (carry ? 1 : 0);
    return true;
}

}  // namespace

char* formatsix(char* out, const sixdigits& value) {
    // In fixed or scientific notation by the exponent, trailing zeros
    // dropped. A zero goes the same way as a 1 and is given its digit at the end.
    *out = '-';
    out += value.negative ? 1 : 0;
    static constexpr char pairs[] =
        "00010203040506070809101112131415161718192021222324252627282930313233343536373839"
        "40414243444546474849505152535455565758596061626364656667686970717273747576777879"
        "8081828384858687888990919293949596979899";
    auto pair = [](uint32_t twodigits) {
        uint16_t bytes = 0;
        std::memcpy(&bytes, pairs + 2 * twodigits, 2);
        return uint64_t{bytes};
    };
    uint32_t six = value.six;
    uint64_t digits = pair(six / 10000) | pair(six / 100 % 100) << 16 | pair(six % 100) << 32;
    // The trailing zeros are the top bytes that equal '0'; the first digit never does.
    int k = 6 - std::countl_zero((digits ^ 0x303030303030) << 16) / 8;
    digits = value.zero ? '0' : digits;
    k = value.zero ? 1 : k;
    if (value.exponent < -4 || value.exponent >= 6) return layscientific(out, digits, k, value.exponent);
    return layfixed(out, digits, k, value.exponent);
}

char* formatvalue(char* out, double value) {
    // "%g": the value rounded to 6 significant digits, then laid out. A zero
    // is rounded as a 1 would be.
    uint64_t bits = std::bit_cast<uint64_t>(value);
    sixdigits rounded;
    rounded.negative = (bits >> 63) != 0;
    rounded.zero = (bits << 1) == 0;
    double magnitude =
        std::bit_cast<double>(rounded.zero ? std::bit_cast<uint64_t>(1.0) : bits & ~(uint64_t{1} << 63));
    if (!roundtosix(magnitude, rounded.six, rounded.exponent)) {
        *out = '-';
        out += rounded.negative ? 1 : 0;
        return std::to_chars(out, out + 32, magnitude, std::chars_format::general, 6).ptr;
    }
    return formatsix(out, rounded);
}
