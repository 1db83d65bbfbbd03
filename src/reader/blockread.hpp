// The records read by several threads, the parallel layer over the one
// core of reading (records): the input is taken in large blocks, each cut
// into chunks whose tokens are counted in parallel (chunkcount); a short
// sequential plan takes each token for one field, which tells every chunk
// the field it starts with; then the chunks are read in parallel by the
// core from there, which checks that every token is one sound field of its
// role and keeps the chosen ones. From a chunk where that fails on, the
// core reads in order on a cursor of its own, as one thread would. The rows
// that are whole are formatted in parallel and sent on in order meanwhile.
// A run that keeps few rows reads a plain file as a stream of chunks
// (chunkstream) where it can, and the blocks read from where it stops.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <span>

#include "common/readfailure.hpp"
#include "reader/grammar.hpp"
#include "reader/rowhandoff.hpp"
#include "input/matrixinput.hpp"

// How the records are read: by the calling thread alone (threads = 1), or in
// blocks of `blocksize` bytes (2 × threads × chunksize when 0), each cut into
// chunks of `chunksize` that `threads` threads count and read together:
// two a thread, so that one that falls behind holds the others up less.
struct readsettings {
    int threads = 1;
    std::size_t chunksize = 128 * 1024;
    std::size_t blocksize = 0;
    // The rows a run that keeps few holds while it reads a file as a stream
    // of chunks (reader/chunkstream), at most: those of about 4 MB when 0.
    std::size_t streamrows = 0;
};

// The bytes of a block the stages read at once.
inline std::size_t blockbytes(const readsettings& settings) {
    return settings.blocksize > 0 ? settings.blocksize
                                  : 2 * static_cast<std::size_t>(settings.threads) * std::max<std::size_t>(settings.chunksize, 1);
}

// The bytes of a block read ahead by a thread of its own, from a pipe or a
// decompressor, which the stages take as their block: reading or
// decompressing bounds such a run, and smaller blocks hold less memory.
inline std::size_t aheadbytes(const readsettings& settings) {
    return std::min<std::size_t>(blockbytes(settings), std::size_t{1} << 20);
}

// Whether the records of a table of n items are read in stages, by several
// threads, rather than in order by the calling thread.
inline bool readsinstages(int32_t n, const readsettings& settings) { return settings.threads > 1 && n > 0; }

// A run keeps few rows when most chunks hold none: their count then checks
// their shape, which spares reading them, at some cost to every chunk, and a
// plain file is read as a stream of chunks.
inline bool keepsfew(std::size_t m, int64_t n) { return static_cast<int64_t>(m) * 8 <= n; }

// Reads the records of a table of grammar.n > 0 items with settings.threads
// threads, handing the chosen rows on in order.
readfailure readblocks(matrixinput& input, const tablegrammar& grammar, std::span<const int32_t> chosen,
                       const rowhandoff& handoff, const readsettings& settings);
