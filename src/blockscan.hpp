// The first stage of reading records in parallel: one chunk of a block of
// input, cut into tokens (runs of bytes that are not white space) without
// knowing the table's grammar. Each token is classed by how many fields it can
// be, so that the plan can tell which chunks the grammar reads one field per
// token.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "rawallocator.hpp"

// The tokens that start in the bytes [begin, end) of a block [.., regionend).
// A token is read to its end even past the chunk; bytes at the chunk's start
// that continue a token of the chunk before belong to that chunk.
struct alignas(64) chunkscan {
    std::size_t begin = 0;
    std::size_t end = 0;
    std::size_t tokens = 0;
    std::vector<uint32_t, rawallocator<uint32_t>> starts;  // each token's first byte, from `begin`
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
// the input; text must be readable for 64 bytes past regionend.
void scanchunk(const char* text, std::size_t regionbegin, std::size_t regionend, std::size_t begin,
               std::size_t end, chunkscan& scan);

inline bool isinteger(const chunkscan& scan, std::size_t token) {
    return (scan.integers[token / 64] >> (token % 64) & 1) != 0;
}
