// The records read by several threads: the input is taken in large blocks,
// each scanned in chunks in parallel (chunkscan), planned in order (tokenplan)
// and converted in parallel (valueconvert); the rows that are whole are then
// formatted in parallel and sent on in order. A chunk the plan cannot trust
// is read field by field (fieldread).
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

#include "common/readfailure.hpp"
#include "reader/rowhandoff.hpp"
#include "input/matrixinput.hpp"

// How the records are read: by the calling thread alone (threads = 1), or in
// blocks of `blocksize` bytes (2 × threads × chunksize when 0), each cut into
// chunks of `chunksize` that `threads` threads scan and convert together:
// two a thread, so that one that falls behind holds the others up less.
struct readsettings {
    int threads = 1;
    std::size_t chunksize = 128 * 1024;
    std::size_t blocksize = 0;
    // A block whose kept values and checks are fewer is converted by the
    // calling thread at once; one with more by all of them, with the next.
    // Even a few values are worth handing on: the calling thread's time
    // between blocks holds every other up. Tests set it to take either way.
    std::size_t fewvalues = 1;
};

// Whether the records of a table of n items are read in stages, by several
// threads, rather than in order by the calling thread.
inline bool readsinstages(int32_t n, const readsettings& settings) { return settings.threads > 1 && n > 0; }

// Reads the n records (n > 0) with settings.threads threads, handing the
// chosen rows on in order.
readfailure readblocks(matrixinput& input, int32_t n, std::span<const int32_t> chosen, const rowhandoff& handoff,
                       const readsettings& settings);
