// The first stage of reading records in parallel: the tokens of one chunk of
// a region counted (runs of bytes that are not white space), with its line
// feeds, without knowing the grammar and without telling one token from
// another. The plan then takes each token for one field, and the chunk's
// reading checks that it is.
#pragma once

#include <cstddef>
#include <cstdint>

// The tokens that start in the bytes [begin, end) of a region [.., regionend):
// a token that runs on from the chunk before belongs to that chunk, and the
// last may run on past `end`.
struct chunkcount {
    std::size_t begin = 0;
    std::size_t end = 0;
    std::size_t tokens = 0;
    std::size_t first = 0;    // where the first token starts, when there is one
    std::size_t lastend = 0;  // where the last one ends
    int64_t lines = 0;        // line feeds in [begin, end)
    int64_t firstlines = 0;   // line feeds before the first token
    int64_t lastlines = 0;    // line feeds before the last token
};

// Counts the chunk [begin, end) of the bytes [regionbegin, regionend) of
// `text`. The byte before regionbegin, if any, is white space or the region
// starts the input; the byte before regionend is white space or the region
// ends the input, with a byte after it that no token holds (the buffer's
// sentinel); text must be readable for 64 bytes past regionend.
void countchunk(const char* text, std::size_t regionbegin, std::size_t regionend, std::size_t begin,
                std::size_t end, chunkcount& count);
