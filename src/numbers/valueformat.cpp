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
    return formatsix(out, {value < 0, six, exponent});
}

char* formatsix(char* out, const sixdigits& rounded) {
    if (rounded.negative) *out++ = '-';
    if (rounded.six == 0) {
        *out++ = '0';
        return out;
    }
    uint32_t six = rounded.six;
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
    return laydigits(out, digits, 6 - zeros, rounded.exponent);
}

namespace {

// Beyond these the double may be subnormal, and lose digits, or not finite.
constexpr int textexponentlimit = 300;
// The digits after the sixth that decide the rounding: nine of them place
// the text within a billionth of a unit of the sixth digit, where the
// nearest double is within a ten-billionth of the text.
constexpr uint32_t taildigits = 9;
constexpr uint32_t halftail = 500000000;

constexpr uint32_t tenpowers[] = {1, 10, 100, 1000, 10000, 100000, 1000000, 10000000, 100000000, 1000000000};

}  // namespace

bool roundtext(const char* text, sixdigits& rounded, const char*& end) {
    const char* at = text;
    rounded.negative = *at == '-';
    if (*at == '+' || *at == '-') ++at;
    uint32_t head = 0;      // the first six significant digits
    uint32_t tail = 0;      // the nine after them
    uint32_t significant = 0;
    int integerdigits = 0;  // significant digits before the point
    int leadingzeros = 0;   // zeros after the point before the first significant digit
    bool fraction = false;
    for (;; ++at) {
        auto digit = static_cast<uint32_t>(static_cast<unsigned char>(*at) - '0');
        if (digit < 10) {
            if (significant == 0 && digit == 0) {
                leadingzeros += fraction;
                continue;
            }
            if (significant < 6)
                head = head * 10 + digit;
            else if (significant < 6 + taildigits)
                tail = tail * 10 + digit;
            ++significant;
            integerdigits += !fraction;
        } else if (*at == '.' && !fraction) {
            fraction = true;
        } else {
            break;
        }
    }
    int exponent = 0;
    if (*at == 'e' || *at == 'E') {
        ++at;
        bool negative = *at == '-';
        if (*at == '+' || *at == '-') ++at;
        int digits = 0;
        for (; static_cast<unsigned char>(*at - '0') < 10; ++at, ++digits)
            if (digits < 5) exponent = exponent * 10 + (*at - '0');
        if (digits >= 5) return false;
        if (negative) exponent = -exponent;
    }
    end = at;
    if (significant == 0) {
        rounded.six = 0;
        rounded.exponent = 0;
        return true;
    }
    if (significant < 6) head *= tenpowers[6 - significant];
    if (significant < 6 + taildigits) tail *= tenpowers[significant > 6 ? 6 + taildigits - significant : taildigits];
    // Within a billionth of a tie the double's own bits decide.
    if (tail + 1 >= halftail && tail <= halftail + 1) return false;
    exponent += integerdigits > 0 ? integerdigits - 1 : -(leadingzeros + 1);
    uint32_t six = head + (tail > halftail ? 1 : 0);
    if (six == 1000000) {
        six = 100000;
        ++exponent;
    }
    if (exponent > textexponentlimit || exponent < -textexponentlimit) return false;
    rounded.six = six;
    rounded.exponent = exponent;
    return true;
}

double boxsix(const sixdigits& rounded) {
    // All exponent bits set and the quiet bit: a NaN, whatever the rest.
    uint64_t bits = uint64_t{0x7ff8} << 48 | uint64_t{rounded.negative} << 47 |
                    uint64_t{rounded.six} << 16 | static_cast<uint64_t>(rounded.exponent + 1024);
    return std::bit_cast<double>(bits);
}

bool unboxsix(double value, sixdigits& rounded) {
    uint64_t bits = std::bit_cast<uint64_t>(value);
    if ((bits >> 48) != 0x7ff8) return false;
    rounded.negative = (bits >> 47 & 1) != 0;
    rounded.six = static_cast<uint32_t>(bits >> 16 & 0x7fffffff);
    rounded.exponent = static_cast<int>(bits & 0xffff) - 1024;
    return true;
}
