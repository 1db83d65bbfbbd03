// A run that keeps few rows reads a plain file as a stream of chunks: each
// thread reads the next chunk at its offset into a slot of its own and
// counts it at once, while its bytes are in the cache, and plans the chunks
// counted by then, in order, when no other thread does, handing the few that
// hold kept fields back to be read. No thread waits for
// the others once a block, as the stages do; they wait only where the
// stream stops.
//
// It stops before the first chunk it cannot take whole: where the file or
// the table ends, a token runs on past a chunk's look ahead, a read fails, a
// chunk does not read as planned (a glued field, a fault), or its kept rows
// are more than the ring holds. The blocks then read on from the end of the
// last token it took, and meet whatever stopped it as they would have.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "common/rawallocator.hpp"
#include "common/threads.hpp"
#include "input/bytesource.hpp"
#include "reader/chunkcount.hpp"
#include "reader/chunkplan.hpp"
#include "reader/grammar.hpp"
#include "reader/keptrows.hpp"

// A place in the file just after a token, or where the records start: its
// offset, its line, and the field the next token is.
struct streamplace {
    uint64_t offset = 0;
    int64_t line = 1;
    int64_t field = 0;
};

// Where a slot is on its way.
enum class slotstate : int { free, counted, cut, toread, reading, read, sound };

// A chunk on its way: its bytes with the byte before it and a look ahead,
// read to where each keeps its offset in a page, and what the count, the
// plan and the reading find of it. Each thread has slots of its own, which
// it fills again as soon as they are done with: its copies go to bytes in
// its cache, and the count reads them there.
struct streamslot {
    bytebuffer bytes;
    const char* text = nullptr;  // the byte before the chunk (none for the stream's first), within `bytes`
    std::size_t begin = 0;       // the chunk's bytes [begin, end) of text
    std::size_t end = 0;
    std::size_t regionend = 0;   // just after the first white space from `end` on
    chunkcount count;
    chunkplan plan;
    rowtext tail;
    std::atomic<slotstate> state{slotstate::free};
    std::atomic<int64_t> chunk{-1};  // which chunk it holds, once counted
};

struct chunkstream {
    // Kept from one stream of a run to the next, a thread's in a row.
    std::unique_ptr<streamslot[]> slots;
    std::size_t slotcount = 0;

    bytesource* source = nullptr;
    const tablegrammar* grammar = nullptr;
    keptrows* rows = nullptr;
    std::size_t rowsto = 0;  // the stream keeps the fields of the rows before it
    std::size_t chunksize = 0;
    std::size_t lookahead = 0;
    uint64_t offset = 0;  // of the first chunk

    std::atomic<int64_t> nextcount{0};  // the next chunk to read and count
    std::atomic<int64_t> limit{0};      // the chunk the stream stops before, once known
    std::atomic<bool> stopping{false};
    std::atomic<bool> planning{false};  // a thread has the plan

    // The plan, and what is done: whichever thread has the plan's.
    int64_t planned = 0;  // chunks planned
    int64_t finished = 0; // chunks done with, in order
    std::vector<streamslot*> planslots;  // of the chunks planned, not yet done with, by chunk mod slotcount
    int64_t field = 0;    // of the first token of chunk `planned`
    int64_t line = 1;     // of its first byte
    streamplace reached;  // after the last token of the chunks done with
    bool ringfull = false;
};

// What a stream took: the chunks done with, and where the blocks go on.
struct streamend {
    streamplace place;
    int64_t chunks = 0;
    bool ringfull = false;  // it stopped at rows past rowsto
};

// Reads the chunks of `source` from `from` on with the pool's threads, until
// one that cannot be taken whole, with the grammar, keeping the chosen
// fields of the rows before `rowsto` in `rows`, whose ring holds them and
// must not change meanwhile. `threads` is the pool's; chunks of `chunksize` bytes.
streamend streamchunks(chunkstream& stream, workerpool& pool, std::size_t threads, bytesource& source,
                       const tablegrammar& grammar, keptrows& rows, std::size_t rowsto, std::size_t chunksize,
                       streamplace from);
