// A thread that reads a pipe, or decompresses a compressed input, ahead of
// the reader, into a few blocks that the reader takes in turn, so that a run
// on such a table costs about its reading or decompression alone. A plain
// file needs none: the reader's own threads read it at offsets.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <vector>

#include "common/rawallocator.hpp"
#include "common/readfailure.hpp"
#include "common/threads.hpp"
#include "input/bytesource.hpp"

// One block: `size` bytes after `front` bytes of room, of which the reader
// has taken `taken`. The last block of the input is marked; `failure` says
// why it is the last, when the stream failed (nothing of the failing step is
// in it).
struct aheadblock {
    bytebuffer bytes;  // left unset: its pages come in as the worker fills them
    std::size_t size = 0;
    std::size_t taken = 0;
    bool last = false;
    readfailure failure;
};

struct aheadring {
    bytesource* source = nullptr;
    std::size_t blocksize = 0;
    std::size_t front = 0;  // room before each block's bytes, for what the reader puts there
    int stop = -1;          // an eventfd, written when the thread is to stop at once
    // The thread that fills the blocks, woken when a block is free; its lock
    // guards `first` and `ready`.
    stoppable worker;
    std::condition_variable filled;  // a block is ready for the reader
    std::vector<aheadblock> ring;
    std::size_t first = 0;  // the block the reader takes next
    std::size_t ready = 0;  // blocks filled and not yet taken whole
};

// Starts the thread on the source, which from now on it alone reads, in
// blocks of `blocksize` bytes after `front` bytes of room; 0 or the system's
// error number, when no thread can be started.
int startring(aheadring& ahead, bytesource& source, std::size_t blocksize, std::size_t front);

// Takes at least one byte into `to`, as readsource does, unless the input
// has ended or failed.
std::size_t takefromring(aheadring& ahead, char* to, std::size_t room, readfailure& failure);

// Takes the next block whole, without copying it: `bytes` becomes the
// block's buffer, holding `got` bytes after `front` bytes of room, and the
// ring fills the buffer `bytes` held, which must have room for a block after
// the ring's front, next. A block the reader has begun to take by
// takefromring is copied, what is left of it. `ended` says no block follows,
// `failure` why.
void takeblockfromring(aheadring& ahead, bytebuffer& bytes, std::size_t& front, std::size_t& got, bool& ended,
                       readfailure& failure);

// Stops the thread, whatever it was doing, and waits for it.
void stopring(aheadring& ahead);
