// The grammar of the records: which field of a record each field is.
#pragma once

#include <cstdint>

// The records' fields numbered from the first identifier on: record r holds
// fields r·(n + 2) to r·(n + 2) + n + 1, an identifier, a name and n values.
struct recordshape {
    int32_t n;
    int64_t width;  // n + 2
    int64_t total;  // n·(n + 2)
};

inline recordshape shapeof(int32_t n) { return {n, int64_t{n} + 2, int64_t{n} * (int64_t{n} + 2)}; }

// What field `field` is: the identifier (-2), the name (-1) or a column.
inline int64_t columnof(const recordshape& shape, int64_t field) { return field % shape.width - 2; }
