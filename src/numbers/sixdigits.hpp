// A value as "%g" writes it, its six significant digits, and the reading of
// them straight from a number's decimal text, which skips converting it to
// a double and back. Defined here, inline, below the declarations: they run
// once a value, and called across files (as the link left them) they cost
// the run a tenth of its time in calls and in values passed through memory.
#pragma once

#include <bit>
#include <cstdint>
#include <cstring>

// A value rounded to six significant digits: its sign, the digits as an
// integer from 100000 to 999999 (a zero has 100000 and `zero` set), and the
// decimal exponent of the first digit.
struct sixdigits {
    bool negative = false;
    bool zero = false;
    uint32_t six = 100000;
    int exponent = 0;
};

// Reads the number at `text`, of checked shape, as six digits rounded from
// the digits it is written with. That gives what rounding the nearest double
// would give, unless the digits lie within a hair of a tie, where only the
// double tells. Returns where the number ends, or null, having read nothing,
// for a number it leaves to the double: near a tie, of more than 19 digits
// (leading zeros too) or more than 7 before the point, with an exponent of
// more than 3 digits, or of a magnitude beyond 10^±300, where the double
// may be subnormal or infinite.
// Reads up to 48 bytes from `text`, past the number's end. Always inlined,
// as is readboxed: called once a value from the readers' loops, a call costs
// them the value passed through memory and every register saved, about a
// third of a run that keeps every value.
[[gnu::always_inline]] inline const char* readsixdigits(const char* text, sixdigits& value);
inline constexpr int sixdigitsreach = 48;

// The number at `text` read as its six digits and boxed into `value`, when
// there are sixdigitsreach bytes before `textend` and it can be read so;
// where it ends, or null with `value` untouched.
[[gnu::always_inline]] inline const char* readboxed(const char* text, const char* textend, double& value);

// Six digits kept where a double is, in the bits of a NaN that no value of
// a table reads as, and taken out again: false for a double that is one.
[[gnu::always_inline]] inline double boxsix(const sixdigits& value);
inline bool unboxsix(double boxed, sixdigits& value);

// The reader's parts.
namespace sixreading {

static_assert(std::endian::native == std::endian::little, "the first byte is the lowest");

inline constexpr uint64_t powers[20] = {1ULL,
                                        10ULL,
                                        100ULL,
                                        1000ULL,
                                        10000ULL,
                                        100000ULL,
                                        1000000ULL,
                                        10000000ULL,
                                        100000000ULL,
                                        1000000000ULL,
                                        10000000000ULL,
                                        100000000000ULL,
                                        1000000000000ULL,
                                        10000000000000ULL,
                                        100000000000000ULL,
                                        1000000000000000ULL,
                                        10000000000000000ULL,
                                        100000000000000000ULL,
                                        1000000000000000000ULL,
                                        10000000000000000000ULL};
inline constexpr int mostdigits = 19;  // below 2^64 whatever they are
inline constexpr int mostexponent = 300;

[[gnu::always_inline]] inline uint64_t load8(const char* text) {
    uint64_t bytes = 0;
    std::memcpy(&bytes, text, 8);
    return bytes;
}

// How many of the eight bytes, from the first, are digits: a byte below
// '0' has its top bit set by the subtraction, one above '9' by the
// addition. A borrow or carry only reaches bytes after the first non-digit.
[[gnu::always_inline]] inline unsigned digitsin(uint64_t bytes) {
    uint64_t nondigits = ((bytes - 0x3030303030303030) | (bytes + 0x4646464646464646)) & 0x8080808080808080;
    return static_cast<unsigned>(std::countr_zero(nondigits)) / 8;
}

// The first `count` bytes (at most 8), digits, as an integer: moved to the
// top so that the bytes below are leading zeros, then summed in pairs,
// fours and eights.
[[gnu::always_inline]] inline uint64_t valueof(uint64_t bytes, unsigned count) {
    if (count == 0) return 0;
    uint64_t digits = (bytes - 0x3030303030303030) << (8 * (8 - count));
    digits = digits * 10 + (digits >> 8);
    return ((digits & 0x000000FF000000FF) * (100 + (1000000ULL << 32)) +
            ((digits >> 16) & 0x000000FF000000FF) * (1 + (10000ULL << 32))) >>
           32;
}

// Appends the digits at `text`, of which there are fewer than eight when
// the run ends there; returns how many.
[[gnu::always_inline]] inline unsigned appendrun(const char*& text, uint64_t& digits) {
    uint64_t bytes = load8(text);
    unsigned run = digitsin(bytes);
    digits = digits * powers[run] + valueof(bytes, run);
    text += run;
    return run;
}

[[gnu::always_inline]] inline int digitcount(uint64_t digits) {
    int bits = 64 - std::countl_zero(digits);
    int guess = (bits * 1233) >> 12;  // bits × log10(2), or one less
    return guess + (digits >= powers[guess] ? 1 : 0);
}

// digits / 10^places, for 1 to 13 places: a division would take tens of
// cycles, the reciprocal as a double a few. Its quotient is off by at most
// one, which the remainder shows.
constexpr double reciprocals[14] = {1,    1e-1, 1e-2, 1e-3,  1e-4,  1e-5,  1e-6,
                                           1e-7, 1e-8, 1e-9, 1e-10, 1e-11, 1e-12, 1e-13};
[[gnu::always_inline]] inline uint64_t quotient(uint64_t digits, int places) {
    uint64_t unit = powers[places];
    auto guess = static_cast<uint64_t>(static_cast<double>(digits) * reciprocals[places]);
    guess -= guess * unit > digits ? 1 : 0;
    guess += digits - guess * unit >= unit ? 1 : 0;
    return guess;
}

inline constexpr uint64_t boxmark = 0x7ff4ULL << 48;

}  // namespace sixreading

[[gnu::always_inline]] inline const char* readsixdigits(const char* text, sixdigits& value) {
    using namespace sixreading;
    const char* at = text;
    bool negative = *at == '-';
    at += (*at == '-') | (*at == '+');
    uint64_t digits = 0;
    // Up to 7 digits before the point, up to 19 in all: three runs of eight
    // after it at most, written out since a loop's exit would be one more
    // branch to mispredict.
    unsigned count = appendrun(at, digits);
    if (count == 8) return nullptr;
    int exponent = 0;
    if (*at == '.') {
        ++at;
        unsigned before = count;
        unsigned run = appendrun(at, digits);
        count += run;
        if (run == 8) {
            // Only the second and third runs can pass 19 digits. Their length
            // is measured again here rather than checked at every run: the
            // check in the common runs cost more than the second look.
            if (count + 8 > mostdigits && digitsin(load8(at)) + count > mostdigits) return nullptr;
            run = appendrun(at, digits);
            count += run;
            if (run == 8) {
                if (digitsin(load8(at)) + count > mostdigits) return nullptr;
                count += appendrun(at, digits);
            }
        }
        exponent = static_cast<int>(before) - static_cast<int>(count);
    }
    if ((*at | 0x20) == 'e') {
        ++at;
        bool below = *at == '-';
        at += (*at == '-') | (*at == '+');
        uint64_t bytes = load8(at);
        unsigned run = digitsin(bytes);
        if (run == 0 || run > 3) return nullptr;
        auto written = static_cast<int>(valueof(bytes, run));
        exponent += below ? -written : written;
        at += run;
    }
    value.negative = negative;
    value.zero = digits == 0;
    if (value.zero) {
        value.six = 100000;
        value.exponent = 0;
        return at;
    }
    int length = digitcount(digits);
    int first = exponent + length - 1;
    if (first < -mostexponent || first > mostexponent) return nullptr;
    if (length <= 6) {
        value.six = static_cast<uint32_t>(digits * powers[6 - length]);
        value.exponent = first;
        return at;
    }
    // The digits past the sixth against half of their unit. The nearest
    // double is within 2^-53 of the value, which is below 10^6 units of the
    // sixth digit: within 1.2e-10 of a unit, it may lie on the other side of
    // the half. Twice the rest within 2^-31 units of the unit, the double decides.
    uint64_t unit = powers[length - 6];
    uint64_t kept = quotient(digits, length - 6);
    uint64_t twice = 2 * (digits - kept * unit);
    uint64_t fromhalf = twice > unit ? twice - unit : unit - twice;
    if (fromhalf <= unit >> 31) return nullptr;
    auto six = static_cast<uint32_t>(kept + (twice > unit ? 1 : 0));
    // 999999.5 and up round to the next power of ten.
    bool carry = six == 1000000;
    value.six = carry ? 100000 : six;
    value.exponent = first + (carry ? 1 : 0);
    return at;
}

[[gnu::always_inline]] inline const char* readboxed(const char* text, const char* textend, double& value) {
    if (textend - text < sixdigitsreach) return nullptr;
    sixdigits six;
    const char* end = readsixdigits(text, six);
    if (end != nullptr) value = boxsix(six);
    return end;
}

[[gnu::always_inline]] inline double boxsix(const sixdigits& value) {
    uint64_t bits = sixreading::boxmark | uint64_t{value.negative} << 47 | uint64_t{value.zero} << 46 |
                    static_cast<uint64_t>(value.exponent + 512) << 20 | value.six;
    return std::bit_cast<double>(bits);
}

inline bool unboxsix(double boxed, sixdigits& value) {
    auto bits = std::bit_cast<uint64_t>(boxed);
    if ((bits & (0xffffULL << 48)) != sixreading::boxmark) return false;
    value.negative = (bits >> 47 & 1) != 0;
    value.zero = (bits >> 46 & 1) != 0;
    value.exponent = static_cast<int>(bits >> 20 & 0x3ff) - 512;
    value.six = static_cast<uint32_t>(bits & 0xfffff);
    return true;
}
