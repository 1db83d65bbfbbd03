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

// Writes the first k of the six digits held in the low bytes of `digits`
// (the first lowest) of a value whose first digit has the decimal exponent
// `exponent`, as "%g" lays them out. The digits stay in a register and are
// stored eight bytes at a time, where copies from memory just written would
// wait for it; what lands past the end is overwritten by whatever follows,
// or left in the room `out` has.
char* laydigits(char* out, uint64_t digits, int k, int exponent) {
    if (exponent < -4 || exponent >= 6) {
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
    if (exponent < 0) {
        std::memcpy(out, "0.000000", 8);
        out += 2 + (-exponent - 1);
        put8(out, digits);
        return out + k;
    }
    int integer = exponent + 1;
    put8(out, digits);
    out += integer;
    if (k <= integer) return out;
    out[0] = '.';
    put8(out + 1, digits >> (8 * integer));
    return out + 1 + (k - integer);
}

// The powers of ten that a double holds exactly.
constexpr double exactpowers[] = {1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,  1e8,  1e9,  1e10, 1e11,
                                  1e12, 1e13, 1e14, 1e15, 1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22};
constexpr int exactlimit = 22;

// Rounds a positive value to six significant digits with double arithmetic:
// `six` gets them as an integer from 100000 to 999999 and `exponent` the
// decimal exponent of the first. Scaling by an exact power of ten is off by at
// most half a unit in the last place, far below what rounding to six digits
// can see, except when the value lies within a hair of a tie: then, and for
// values too large or small for an exact power, it gives up.
bool roundtosix(double magnitude, uint32_t& six, int& exponent) {
    // log10(2) times the binary exponent: the decimal one, or one off.
    int binary = static_cast<int>(std::bit_cast<uint64_t>(magnitude) >> 52) - 1023;
    auto decimal = static_cast<int>(std::floor(binary * 0.30102999566398120));
    for (int attempt = 0; attempt < 3; ++attempt) {
        int scale = 5 - decimal;
        if (scale < -exactlimit || scale > exactlimit) return false;
        double scaled = scale >= 0 ? magnitude * exactpowers[scale] : magnitude / exactpowers[-scale];
        if (scaled < 1e5) {
            --decimal;
        } else if (scaled >= 1e6) {
            ++decimal;
        } else {
            double whole = std::floor(scaled);
            double fraction = scaled - whole;
            if (std::fabs(fraction - 0.5) < 1e-9) return false;
            six = static_cast<uint32_t>(whole) + (fraction > 0.5 ? 1 : 0);
            if (six == 1000000) {
                six = 100000;
                ++decimal;
            }
            exponent = decimal;
            return true;
        }
    }
    return false;
}

}  // namespace

char* formatvalue(char* out, double value) {
    // "%g": the value rounded to 6 significant digits, in fixed or scientific
    // notation by its exponent, trailing zeros dropped.
    if (value == 0) {
        if (std::signbit(value)) *out++ = '-';
        *out++ = '0';
        return out;
    }
    uint32_t six = 0;
    int exponent = 0;
    if (!roundtosix(std::fabs(value), six, exponent))
        return std::to_chars(out, out + 32, value, std::chars_format::general, 6).ptr;
    if (value < 0) *out++ = '-';
    static constexpr char pairs[] =
        "00010203040506070809101112131415161718192021222324252627282930313233343536373839"
        "40414243444546474849505152535455565758596061626364656667686970717273747576777879"
        "8081828384858687888990919293949596979899";
    auto pair = [](uint32_t twodigits) {
        uint16_t bytes = 0;
        std::memcpy(&bytes, pairs + 2 * twodigits, 2);
        return uint64_t{bytes};
    };
    uint64_t digits = pair(six / 10000) | pair(six / 100 % 100) << 16 | pair(six % 100) << 32;
    // The trailing zeros are the top bytes that equal '0'; the first digit never does.
    int zeros = std::countl_zero((digits ^ 0x303030303030) << 16) / 8;
    return laydigits(out, digits, 6 - zeros, exponent);
}
