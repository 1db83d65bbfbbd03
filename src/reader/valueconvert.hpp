// The third stage of reading records in parallel: the tokens of a trusted
// chunk put in their places in the kept rows, and the range of the others
// that might be out of it checked.
#pragma once

#include <cstddef>
#include <cstdint>

#include "common/readfailure.hpp"
#include "reader/keptrows.hpp"
#include "reader/chunkscan.hpp"
#include "reader/grammar.hpp"
#include "reader/tokenplan.hpp"

// The first token of a chunk that is out of range; kind none when none is.
struct tokenfault {
    readerror kind = readerror::none;
    std::size_t token = 0;
};

// Converts the kept tokens of the chunk and checks the range of the rest;
// the chunk's tokens end before `textend`. The ring holds every row the
// chunk's fields are in.
tokenfault convertchunk(const char* text, const char* textend, const chunkscan& scan, const chunkplan& plan,
                        const recordshape& shape, keptrows& rows);
