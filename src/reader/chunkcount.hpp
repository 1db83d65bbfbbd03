// The first stage of reading records in parallel: the tokens of one chunk of
// a region counted (runs of bytes that are not white space), with its line
// feeds, without knowing the grammar and without telling one token from
// another. The plan then takes each token for one field, and the chunk's
// reading checks that it is.
//
// When a run keeps few rows, most chunks hold nothing kept, and the count
// checks their shape as it goes: which tokens are plain values, all at once
// with the masks of each window, and where the others are, so that a chunk
// with nothing kept needs no reading of its own but a look at those few
// (its names and identifiers, mostly).
#pragma once

#include <cstddef>
#include <cstdint>

// A token the count could not tell is a plain value (a word, a number of
// another shape or near the limits of the doubles, one that covers a window).
struct oddtoken {
    std::size_t ordinal = 0;  // among the chunk's tokens
    std::size_t start = 0;
    std::size_t before = 0;   // where the token before it starts, when there is one
};

// The odd tokens a chunk keeps; one with more is read field by field.
constexpr std::size_t oddroom = 64;

// The tokens that start in the bytes [begin, end) of a region [.., regionend):
// a token that runs on from the chunk before belongs to that chunk, and the
// last may run on past `end`.
struct chunkcount {
    std::size_t begin = 0;
    std::size_t end = 0;
    std::size_t tokens = 0;
    std::size_t first = 0;      // where the first token starts, when there is one
    std::size_t laststart = 0;  // where the last one starts
    std::size_t lastend = 0;    // and ends
    int64_t lines = 0;          // line feeds in [begin, end)
    int64_t firstlines = 0;     // line feeds before the first token
    int64_t lastlines = 0;      // line feeds before the last token
    bool checked = false;       // the shape was checked: the odd tokens are these
    std::size_t odds = 0;       // how many, of which the first oddroom are kept
    oddtoken odd[oddroom];
};

// Counts the chunk [begin, end) of the bytes [regionbegin, regionend) of
// `text`, and with `check` finds its odd tokens. The byte before regionbegin,
// if any, is white space or the region starts the input; the byte before
// regionend is white space or the region ends the input, with a byte after
// it that no token holds (the buffer's sentinel); text must be readable for
// 64 bytes past regionend.
void countchunk(const char* text, std::size_t regionbegin, std::size_t regionend, std::size_t begin,
                std::size_t end, bool check, chunkcount& count);
