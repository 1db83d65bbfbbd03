// Values as the sub-matrix table writes them.
#pragma once

#include <cstdint>

// A value rounded to six significant digits, as "%g" writes it: its sign,
// the digits as an integer from 100000 to 999999 (a zero has 100000 and
// `zero` set), and the decimal exponent of the first digit.
struct sixdigits {
    bool negative = false;
    bool zero = false;
    uint32_t six = 100000;
    int exponent = 0;
};

// Writes `value` as printf's "%g" writes it in the C locale; returns the end.
// `out` must have room for 32 bytes, of which at most 13 are the value's.
char* formatvalue(char* out, double value);

// Writes six digits as "%g" writes the value they round; the same room.
char* formatsix(char* out, const sixdigits& value);
