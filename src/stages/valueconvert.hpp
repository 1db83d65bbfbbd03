// The third stage of reading records in parallel: the tokens of a trusted
// chunk put in their places in the sub-matrix, and the range of the others
// that might be out of it checked.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

#include "stages/chunkscan.hpp"
#include "input/readerror.hpp"
#include "stages/tokenplan.hpp"

// Where the kept identifiers and values go.
struct keptplaces {
    std::span<const int32_t> chosen;  // ascending
    int32_t* ids;                     // one per chosen item
    double* values;                   // chosen × chosen, row-major
};

// The first token of a chunk that is out of range; kind none when none is.
struct tokenfault {
    readerror kind = readerror::none;
    std::size_t token = 0;
};

// Converts the kept tokens of the chunk and checks the range of the rest;
// the chunk's tokens end before `textend`.
tokenfault convertchunk(const char* text, const char* textend, const chunkscan& scan, const chunkplan& plan,
                        const recordshape& shape, const keptplaces& kept);
