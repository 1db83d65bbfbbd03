// The second stage of reading records in parallel, a short sequential step:
// each token counted taken for one field, which tells every chunk the field
// it starts with and the line it starts on; the chunk's reading then checks
// that every token is one sound field of its role.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

#include "reader/chunkcount.hpp"
#include "reader/grammar.hpp"
#include "reader/keptrows.hpp"

struct chunkplan {
    int64_t field = 0;        // of its first token
    std::size_t tokens = 0;   // its tokens up to the table's last field
    int64_t line = 0;         // the line of its first token
    bool kept = false;        // it holds a field of a chosen row
    std::size_t regular = 0;  // its tokens read as one sound field each, in order, once read
    bool unread = false;      // nothing kept, and sound by its count alone
};

// Plans the chunks of a region, whose first byte is on line `line`, from
// field `field` on: returns the field after the last one planned.
int64_t planchunks(std::span<const chunkcount> counts, const tablegrammar& grammar, const keptrows& rows,
                   int64_t field, int64_t line, std::span<chunkplan> plans);

// Whether a planned chunk of the region of `text` that ends at `end` needs no
// reading: it holds no field of the table, or nothing kept and its count
// shows it sound (plan.unread). Sets plan.regular then.
bool plannedsound(const char* text, std::size_t end, const chunkcount& count, const tablegrammar& grammar,
                  chunkplan& plan);

// Reads a planned chunk of the region of `text` that ends at `end`: one that
// is sound as planned needs nothing more; any other is read from its first
// token, field by field as planned, the values kept as text of its first
// record, when that began before it, going to `tail`. Sets plan.regular.
void readchunk(const char* text, std::size_t end, const chunkcount& count, const tablegrammar& grammar,
               keptrows& rows, chunkplan& plan, rowtext& tail);

// Done with a chunk read as planned, in the chunks' order: it hands the tail
// of its first record's text to that row, after what the chunks before gave
// it, and is counted among the fast paths it took.
void finishchunk(const tablegrammar& grammar, keptrows& rows, const chunkplan& plan, const rowtext& tail);
