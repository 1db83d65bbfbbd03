// The sub-matrix table's lines as text: the count line, then a line a chosen
// item, its identifier and its values separated by tabs.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

#include "reader/keptrows.hpp"

// The most bytes the count line or one row of m values may take, with the
// room formatvalue may touch past its last byte.
std::size_t widestrow(std::size_t m);

// Writes the count line; returns the end.
char* formatcount(char* out, std::size_t m);

// Writes one row: the identifier, then each value after a tab, then a line
// feed; returns the end.
char* formatrow(char* out, int32_t id, const double* values, std::size_t m);

// Rows formatted at once into a buffer of their own, by one thread; the
// buffer is kept for the next rows.
struct formattedrows {
    std::unique_ptr<char[]> bytes;
    std::size_t capacity = 0;
    std::size_t size = 0;
    std::size_t rows = 0;   // rows it holds
    bool nomemory = false;  // its buffer could not be had: its rows are lost
};

// Room for the text of `rows` more rows of m values; false when it cannot be had.
bool roomforrows(formattedrows& text, std::size_t m, std::size_t rows);

// Formats rows [first, last) of `rows` after what `text` holds; without the
// room for them, marks `text` as having none.
void formatrows(const keptrows& rows, std::size_t first, std::size_t last, formattedrows& text);

// Lets go of what `text` holds, keeping its buffer.
void emptytext(formattedrows& text);
