// The rows of a lower-triangular table, held whole until the last has been
// read, for a square output: row i's value at a later column j is row j's
// value at column i, which only row j holds. Each row is kept as its text,
// every field followed by a separator, so the memory is about the text of the
// m(m - 1)/2 values; the square rows are then written in order, each later
// row giving up its values one column at a time, and the diagonal as 0.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "common/refusable.hpp"
#include "output/rowtext.hpp"
#include "reader/keptrows.hpp"

struct heldtriangle {
    std::vector<refusablearray<char>> rows;  // row k: its identifier and its k values, each then the separator
    char separator = '\t';                  // the rows' own
    std::vector<std::size_t> next;           // where row k's next value for a row before it starts
};

// Makes room for the m rows, kept with `separator` between their fields;
// each is held once it is read.
void starttriangle(heldtriangle& triangle, std::size_t m, char separator = '\t');

// Holds rows [first, last) of `rows`, kept as text with the triangle's
// separator; false when there is no memory for them. Threads may hold rows of their own at once.
bool holdtriangle(heldtriangle& triangle, const keptrows& rows, std::size_t first, std::size_t last);

// The identifiers of the rows held, each after a tab.
std::string triangleidentifiers(const heldtriangle& triangle);

// Writes the square rows [first, last), in order and after the rows before
// them, in `format` into `text`; false when there is no memory for them.
bool formatsquare(heldtriangle& triangle, std::size_t first, std::size_t last, subformat format,
                  formattedrows& text);
