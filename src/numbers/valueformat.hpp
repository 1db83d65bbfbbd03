// Values as the sub-matrix table writes them.
#pragma once

#include <cstdint>

// Writes `value` as printf's "%g" writes it in the C locale; returns the end.
// `out` must have room for 32 bytes, of which at most 13 are the value's.
char* formatvalue(char* out, double value);

// A value as "%g" shows it: its sign, its six significant digits as an
// integer from 100000 to 999999 (0 for a zero) and the decimal exponent of
// the first of them.
struct sixdigits {
    bool negative = false;
    uint32_t six = 0;
    int exponent = 0;
};

// The number at `text`, of the plain shape [sign] digits [. digits]
// [e [sign] digits] the scan has checked, rounded to six significant digits
// straight from its decimal digits, without converting it: `end` gets where
// it ends. False where the digits might round otherwise than the nearest
// double does, within a hair of a tie, and where the double might be
// subnormal or beyond the finite ones: the value must be converted then.
bool roundtext(const char* text, sixdigits& rounded, const char*& end);

// Writes a value so rounded as "%g" would write the double; returns the end,
// with the room formatvalue needs.
char* formatsix(char* out, const sixdigits& rounded);

// A value so rounded, held where a double goes: as a NaN, which no value of
// a table is, carrying the digits.
double boxsix(const sixdigits& rounded);
bool unboxsix(double value, sixdigits& rounded);
