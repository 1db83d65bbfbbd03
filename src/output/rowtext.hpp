// The sub-matrix table's lines as text: the count line, then a line a chosen
// item, its identifier and its values separated by tabs.
#pragma once

#include <cstddef>
#include <cstdint>

// The most bytes the count line or one row of m values may take, with the
// room formatvalue may touch past its last byte.
std::size_t widestrow(std::size_t m);

// Writes the count line; returns the end.
char* formatcount(char* out, std::size_t m);

// Writes one row: the identifier, then each value after a tab, then a line
// feed; returns the end.
char* formatrow(char* out, int32_t id, const double* values, std::size_t m);
