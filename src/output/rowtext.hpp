// The sub-matrix table's lines as text, in the layout written: the matrix
// table's (the count line, then a line a chosen item, its identifier and its
// values as %g separated by tabs), lsmat's (a tab and the identifiers, then
// a line an item, its identifier and its values' text separated by tabs), or
// PHYLIP's (the count line, then a line an item, its identifier padded to 10
// bytes and its values' text after single spaces; lower-triangular, only the
// values before the item's own).
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "reader/grammar.hpp"
#include "reader/keptrows.hpp"

enum class subformat : uint8_t { table, lsmat, phylip, phyliplower };

// The layout a --to word names: table, lsmat, phylip or phylip-lower; false for any other.
inline bool layoutnamed(const std::string& word, std::optional<subformat>& layout) {
    if (word == "table") layout = subformat::table;
    else if (word == "lsmat") layout = subformat::lsmat;
    else if (word == "phylip") layout = subformat::phylip;
    else if (word == "phylip-lower") layout = subformat::phyliplower;
    else return false;
    return true;
}

// Whether a layout writes each value as the text it had, not as %g.
inline bool writesvaluetext(subformat format) { return format != subformat::table; }

// Whether a layout writes the values after the diagonal too.
inline bool writessquare(subformat format) { return format != subformat::phyliplower; }

// The bytes PHYLIP gives a name at least, padded with spaces.
constexpr std::size_t phylipname = 10;

// The most bytes the count line or one row of m values may take, with the
// room formatvalue may touch past its last byte.
std::size_t widestrow(std::size_t m);

// Writes the count line; returns the end.
char* formatcount(char* out, std::size_t m);

// The first line of `format`: the count line, or lsmat's tab and the
// identifiers of the chosen items, `identifiers` with a tab before each.
std::string headerline(subformat format, std::size_t m, std::string_view identifiers);

// Writes one row: the identifier, then each value after a tab, then a line
// feed; returns the end.
char* formatrow(char* out, int32_t id, const double* values, std::size_t m);

// Writes an identifier as `format` lays it out, PHYLIP's padded; returns the end.
char* formatidentifier(char* out, std::string_view identifier, subformat format);

// What goes before each value in `format`: a tab, or PHYLIP's space.
inline char valueseparator(subformat format) { return format == subformat::table || format == subformat::lsmat ? '\t' : ' '; }

// Rows formatted at once into a buffer of their own, by one thread; the
// buffer is kept for the next rows.
struct formattedrows {
    std::unique_ptr<char[]> bytes;
    std::size_t capacity = 0;
    std::size_t size = 0;
    std::size_t rows = 0;     // rows it holds
    bool nomemory = false;    // its buffer could not be had: its rows are lost
    std::string identifiers;  // with `collect`, each row's identifier after a tab
};

// Room for `more` bytes after what `text` holds; false when it cannot be had.
bool roomfor(formattedrows& text, std::size_t more);

// Room for the text of `rows` more rows of m values as %g; false when it cannot be had.
bool roomforrows(formattedrows& text, std::size_t m, std::size_t rows);

// Formats rows [first, last) of `rows` in `format` after what `text` holds,
// their identifiers added to text.identifiers too with `collect`; without
// the room for them, marks `text` as having none.
void formatrows(const keptrows& rows, std::size_t first, std::size_t last, subformat format, bool collect,
                formattedrows& text);

// Lets go of what `text` holds, keeping its buffer.
void emptytext(formattedrows& text);
