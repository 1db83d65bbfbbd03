// A value as "%g" writes it, its six significant digits, and the reading of
// them straight from a number's decimal text, which skips converting it to
// a double and back.
#pragma once

#include <cstdint>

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
// Reads up to 48 bytes from `text`, past the number's end.
const char* readsixdigits(const char* text, sixdigits& value);
constexpr int sixdigitsreach = 48;

// The number at `text` read as its six digits and boxed into `value`, when
// there are sixdigitsreach bytes before `textend` and it can be read so;
// where it ends, or null with `value` untouched.
const char* readboxed(const char* text, const char* textend, double& value);

// Six digits kept where a double is, in the bits of a NaN that no value of
// a table reads as, and taken out again: false for a double that is one.
double boxsix(const sixdigits& value);
bool unboxsix(double boxed, sixdigits& value);
