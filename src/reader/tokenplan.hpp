// The second stage of reading records in parallel, a short sequential step:
// which field of the table each chunk's first token is, and whether the
// grammar reads every token of the chunk as exactly one field, so that the
// chunk's tokens can be taken in parallel.
#pragma once

#include <cstddef>
#include <cstdint>

#include "reader/chunkscan.hpp"
#include "reader/grammar.hpp"

// A chunk whose tokens are its fields from `field` on.
struct chunkplan {
    int64_t field = 0;    // the field of its first token
    std::size_t tokens = 0;  // its tokens up to the table's last field
    int64_t line = 0;     // the line of its first token
};

// Whether the chunk's tokens, the first being field `field`, are each one
// field of their role: an identifier that is an integer, a value that is a
// plain number, any word as a name. Tokens after the table's last field do
// not count, and `tokens` says how many do.
bool trustchunk(const chunkscan& scan, const recordshape& shape, int64_t field, std::size_t& tokens);
