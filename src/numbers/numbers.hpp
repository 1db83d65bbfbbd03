// The numbers of a table: their shape by the table's rules, and their values.
#pragma once

#include <cstddef>
#include <cstdint>

#include "numbers/numbershape.hpp"

// Reads the number at `text` by the table's rules. `length` is how far the
// scan looked: the number's length when it is whole, else the point where it
// stopped making sense. `text` must end with a byte that cannot continue a
// number (a NUL does), so the scan needs no bounds check.
enum class numberscan { ok, malformed, outofrange };
struct scannedinteger {
    numberscan status;
    std::size_t length;
    int32_t value;
};
struct scanneddouble {
    numberscan status;
    std::size_t length;
    double value;
};
scannedinteger scaninteger(const char* text);
scanneddouble scandouble(const char* text);

// Checks the value at `text` without keeping it, converting it only when its
// magnitude might be beyond the finite doubles.
scanneddouble checkdouble(const char* text);

// Converts a number of checked shape; false when it is beyond the finite
// doubles.
bool convertdouble(const char* text, std::size_t length, double& value);

// The same for a number of checked shape that is a whole field: it ends at
// the first byte that cannot continue it, which comes before `limit`, so its
// length need not be measured first. Returns where it ends, or null when the
// value is not finite.
const char* convertfield(const char* text, const char* limit, double& value);
