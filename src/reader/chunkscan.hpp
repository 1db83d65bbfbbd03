// The first stage of reading records in parallel: one chunk of a block of
// input, cut into tokens (runs of bytes that are not white space) without
// knowing the table's grammar. Each token is classed by how many fields it can
// be, so that the plan can tell which chunks the grammar reads one field per
// token.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "common/rawallocator.hpp"

// Where one token in this many starts is kept; the others are found by
// reading on from the one before them. A window holds at most this many
// token starts, so one window adds at most one mark.
constexpr std::size_t markevery = 32;

// The tokens that start in the bytes [begin, end) of a block [.., regionend).
// A token is read to its end even past the chunk; bytes at the chunk's start
// that continue a token of the chunk before belong to that chunk.
struct alignas(64) chunkscan {
    std::size_t begin = 0;
    std::size_t end = 0;
    std::size_t tokens = 0;
    std::vector<uint32_t, rawallocator<uint32_t>> marks;  // the first byte of tokens 0, 32, 64…, from `begin`
    std::vector<uint64_t> integers;  // a bit per token: [+-]digits, one field in any role
    std::vector<uint32_t> others;    // tokens that are neither integers nor plain decimals
    std::vector<uint32_t> checks;    // tokens whose range only converting tells
    int64_t lines = 0;               // line feeds in [begin, end)
    int64_t firstlines = 0;          // line feeds before the first token
    int64_t lastlines = 0;           // line feeds before the last token
    std::size_t lastend = 0;         // where the last token ends, in the block
};

// Scans the chunk [begin, end) of the bytes [regionbegin, regionend) of `text`.
// The byte before regionbegin, if any, is white space or the region starts
// the input; the byte before regionend is white space or the region ends the
// input, with a byte after it that no number holds (the buffer's sentinel);
// text must be readable for 64 bytes past regionend.
void scanchunk(const char* text, std::size_t regionbegin, std::size_t regionend, std::size_t begin,
               std::size_t end, chunkscan& scan);

// A place in a scanned chunk: `at` is in token `token`, at its first byte
// or further, up to the white space after it.
struct tokenwalk {
    const char* at;
    std::size_t token;
};

// A walk at the chunk's first token.
tokenwalk firsttoken(const char* text, const chunkscan& scan);

// Moves the walk to the first byte of token `token`, a token after the one
// it is in (or that one while the walk is at its first byte), from the mark
// before `token` when that is further on.
const char* walkto(const char* text, const chunkscan& scan, tokenwalk& walk, std::size_t token);

// The first byte of token `token` of the chunk.
const char* tokenstart(const char* text, const chunkscan& scan, std::size_t token);

inline bool isinteger(const chunkscan& scan, std::size_t token) {
    return (scan.integers[token / 64] >> (token % 64) & 1) != 0;
}
