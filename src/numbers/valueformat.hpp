// Values as the sub-matrix table writes them.
#pragma once

#include "numbers/sixdigits.hpp"

// Writes `value` as printf's "%g" writes it in the C locale; returns the end.
// `out` must have room for 32 bytes, of which at most 13 are the value's.
char* formatvalue(char* out, double value);

// Writes six digits as "%g" writes the value they round; the same room.
char* formatsix(char* out, const sixdigits& value);
