#include "numbers/valueformat.hpp"

#include "common/fastcounts.hpp"

#include <bit>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstring>

namespace {

static_assert(std::endian::native == std::endian::little, "digits are laid out from the low byte up");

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
        countfast(fastcount.exactformats, 1);
        *out = '-';
        out += rounded.negative ? 1 : 0;
        return std::to_chars(out, out + 32, magnitude, std::chars_format::general, 6).ptr;
    }
    return formatsix(out, rounded);
}
