// The chosen rows while they are read. A row is held from its first kept
// field until it is handed on whole, so that only the rows the reading is in
// at the moment take memory, never the m × m sub-matrix.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "common/rawallocator.hpp"
#include "common/refusable.hpp"

// What a row keeps of its fields: the numbers they are (an integer
// identifier and the values); a word identifier's text and the values as
// numbers; or the text of all of them, copied whole, for an output that
// writes a value as the text it had.
enum class keptform { numbers, labelled, text };

// The text of one kept row: its identifier's bytes, then each value's (for
// keptform::text) after the separator the output puts between them, so that
// the values go out in one copy. No field holds white space, so the
// separators alone tell where each ends.
struct rowtext {
    bytebuffer bytes;
    std::size_t identifier = 0;  // the identifier's end
    std::size_t values = 0;      // values after it
    char separator = '\t';
};

// A ring of whole rows: row k of the sub-matrix (the k-th chosen item) in
// slot k mod capacity, holding its identifier and its m values at the
// chosen columns.
struct keptrows {
    std::span<const int32_t> chosen;  // ascending
    refusablearray<int32_t> columns;  // the m chosen columns, then a mark no column reaches
    std::size_t m = 0;                // chosen.size()
    std::size_t capacity = 0;         // rows the ring holds
    std::size_t least = 0;            // rows it started with, the least it shrinks to
    std::size_t from = 0;             // the first row not yet handed on
    // Whether a value may be held as its six digits (boxsix), for rows that
    // are only formatted: the rows a caller takes as doubles never are.
    bool boxed = false;
    keptform form = keptform::numbers;
    char separator = '\t';  // what goes before each value's text; set before startrows
    refusablearray<int32_t> ids;    // capacity, for keptform::numbers
    refusablearray<double> values;  // capacity × m, but for keptform::text
    refusablearray<rowtext> texts;  // capacity, but for keptform::numbers
};

inline bool keepsidentifiertext(const keptrows& rows) { return rows.form != keptform::numbers; }
inline bool keepsvaluetext(const keptrows& rows) { return rows.form == keptform::text; }

// The ring for `chosen`, with room for `rows` rows, keeping fields in
// `form`; false when there is no memory for them.
bool startrows(keptrows& rows, std::span<const int32_t> chosen, std::size_t capacity,
               keptform form = keptform::numbers);

// Makes room for the rows from rows.from up to row `last`, moving those held;
// false when there is no memory for them. Only while no other thread touches
// the ring.
bool holdrows(keptrows& rows, std::size_t last);

// Lets the ring shrink to about half as much again as the rows from
// rows.from up to row `last` need, when it has twice as many slots or more, each keeping the room of the
// longest row it held: the many short rows at the top of a lower triangle
// grow the ring that its long rows then fill. Never below the rows it
// started with, the rows of about a block, which the next regions fill
// again: a ring of long rows moved down and up again costs megabytes of
// copies while every other thread waits. Only the rows up to `last` are
// held on; only while no other thread touches the ring.
void fitrows(keptrows& rows, std::size_t last);

// Row k's identifier and values; the ring's storage, not the record, is
// what threads write, each its own rows.
inline int32_t& idof(const keptrows& rows, std::size_t k) { return rows.ids[k % rows.capacity]; }
inline double* rowof(const keptrows& rows, std::size_t k) { return rows.values.get() + (k % rows.capacity) * rows.m; }

// Row k's text: begun anew with its identifier, then, for keptform::text,
// each value added in the order of the columns.
inline rowtext& textof(const keptrows& rows, std::size_t k) { return rows.texts[k % rows.capacity]; }
void startrowtext(rowtext& text, const char* identifier, std::size_t size);
// Adds the values `more` holds after those `text` holds.
void appendvaluetexts(rowtext& text, const rowtext& more);

// Copies `size` bytes, those of a short value in a few moves of a fixed
// size: most values are that short, and a call to memcpy costs more than
// copying them.
inline void copybytes(char* out, const char* from, std::size_t size) {
    if (size >= 16 && size <= 32) {
        std::memcpy(out, from, 16);
        std::memcpy(out + size - 16, from + size - 16, 16);
    } else if (size >= 8 && size < 16) {
        std::memcpy(out, from, 8);
        std::memcpy(out + size - 8, from + size - 8, 8);
    } else if (size >= 4 && size < 8) {
        std::memcpy(out, from, 4);
        std::memcpy(out + size - 4, from + size - 4, 4);
    } else if (size < 4) {
        for (std::size_t at = 0; at < size; ++at) out[at] = from[at];
    } else {
        std::memcpy(out, from, size);
    }
}

inline void addvaluetext(rowtext& text, const char* value, std::size_t size) {
    std::size_t at = text.bytes.size();
    text.bytes.resize(at + 1 + size);
    char* out = text.bytes.data() + at;
    out[0] = text.separator;
    copybytes(out + 1, value, size);
    ++text.values;
}

// Field `field` of a row's text: 0 the identifier, then the values from 1.
// Found by the separators before it, one after another.
std::string_view fieldtext(const rowtext& text, std::size_t field);

// Where the text of the first `values` values ends.
std::size_t valuesend(const rowtext& text, std::size_t values);

// Where a kept value's place is found, by every reader: the row (or the
// column, the chosen list being both) of index `index`, or m when it is not
// kept; and the count of those before `index`, the first at it or after.
std::size_t rowofrecord(const keptrows& rows, int64_t index);
std::size_t rowsbefore(const keptrows& rows, int64_t index);

