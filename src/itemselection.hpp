// Which items go into the sub-matrix: a seeded draw of distinct items, or
// every item when as many or more are wanted.
#pragma once

#include <cstdint>
#include <vector>

// The indices of the chosen items, distinct and ascending: `count` of them drawn
// with GSL's default generator (MT19937) seeded with `seed` when `count` is
// below n, else all n. `count` must not be negative.
std::vector<int32_t> chooseitems(int32_t n, int32_t count, int32_t seed);

// The order of two item indices for qsort.
int compare(const void* a, const void* b);
