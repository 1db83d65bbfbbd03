// The records read by one thread: the header, then the fields of the
// records by the grammar, most values a 64-byte window at a time and any
// field the window cannot take by the field readers, which decide and
// report. The one core of reading: the calling thread alone reads a table
// with it, and the stages of several threads hand it their chunks.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

#include "common/readfailure.hpp"
#include "reader/chunkcount.hpp"
#include "reader/fields.hpp"
#include "reader/grammar.hpp"
#include "reader/header.hpp"
#include "reader/keptrows.hpp"
#include "reader/rowhandoff.hpp"

// Reads the fields [field, to) from the cursor, keeping each chosen one in
// `rows`, whose ring is made to hold the rows they are in; `field` is left
// after the last field read. With `tillend`, the cursor holds a stretch of
// whole tokens that others follow: reading stops, with no failure, where
// only white space is left of it.
readfailure readfields(matrixinput& input, const tablegrammar& grammar, keptrows& rows, int64_t& field, int64_t to,
                       bool tillend = false);

// Reads `count` fields from `field` on, the first starting at text[at], from
// a region of whole tokens that ends at `end` after white space or at the
// input's end: every token must be one sound field of its role. Keeps the
// chosen ones in `rows`, whose ring holds every row they are in. Stops at
// the first token that is not such a field (a glued field, a fault, a name
// where a value should be), whose reading, and message, is the cursor's;
// returns how many it read before it, `count` when it read them all.
// Values kept as text of the region's first record, when it began before the
// region, go to `tail` rather than to its row, for the caller to add to the
// row's text in order (a row's text takes its values one after another).
std::size_t readregular(const char* text, std::size_t at, std::size_t end, const tablegrammar& grammar,
                        keptrows& rows, int64_t field, std::size_t count, rowtext* tail = nullptr);

// Whether the `count` fields from `field` on of a chunk with nothing kept,
// whose count checked its shape, are sound without reading it: every token
// the count found a plain value is, where the grammar wants a value or a
// name; each odd one is checked as the field of its role (a name is any
// word, an identifier an integer or the label the header names, a value
// read whole); every identifier is found and checked, the token before an
// odd name or the chunk's last. False leaves it to readregular, which decides.
bool countedsound(const char* text, std::size_t end, const chunkcount& count, const tablegrammar& grammar,
                  int64_t field, std::size_t tokens);

// Reads the records in order, handing the chosen items' rows, their
// identifiers and their values at the chosen columns, on a group at a time.
readfailure readinorder(matrixinput& input, const tablegrammar& grammar, std::span<const int32_t> chosen,
                        const rowhandoff& handoff);

// The failure of a run whose rows of m values do not fit in memory.
readfailure notenoughmemory(std::size_t m);
