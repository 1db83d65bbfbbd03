// The cursor the reader walks a table with: a buffer of the input's bytes
// ending in a sentinel and padding, refilled as the fields are read, and the
// line it has got to.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "input/bytesource.hpp"
#include "input/aheadring.hpp"
#include "common/rawallocator.hpp"
#include "common/readfailure.hpp"

// A cursor over the bytes of one input: a file read in large blocks (gzip
// streams decompressed on the way) or a block of memory.
struct matrixinput {
    bytesource source;
    std::unique_ptr<aheadring> ahead;  // the thread that reads the source ahead, if started
    bytebuffer buffer;                 // bytes [0, end), a NUL sentinel, then padding
    std::size_t pos = 0;               // next unread byte
    std::size_t end = 0;               // bytes that hold input
    bool exhausted = false;            // nothing follows buffer[end - 1]
    int64_t line = 1;                  // line of buffer[pos]
    readfailure failure;               // a read or decompression error met while filling
    std::string longfield;             // the first bytes of a number read a buffer at a time
};

// Opens a table file and reads its first block, so a path that names no
// readable file (missing, unreadable, a directory) fails here.
readfailure openinput(const std::string& path, matrixinput& input);
// Reads a table held in memory.
void openmemory(std::span<const char> bytes, matrixinput& input);
void closeinput(matrixinput& input);

// Starts a thread that reads the source ahead of the reader, where that
// pays (a pipe or a compressed file), in blocks of `block` bytes that the
// reader takes whole; 0 or the system's error number.
int startreadahead(matrixinput& input, std::size_t block);

// Room kept before a block read ahead, for the bytes the block before leaves.
constexpr std::size_t frontroom = 4096;

// Reads at least one byte into `to`, from the thread reading ahead if there
// is one, as readsource does.
std::size_t readinput(matrixinput& input, char* to, std::size_t room, readfailure& failure);

// Reads a compressed input on to its end, past the table, so that every check
// value of the stream is verified; the failure of a damaged or cut stream, on
// the line its text had got to, or none. A plain input is left as it is.
readfailure readtoend(matrixinput& input);

// The line feeds in [from, to), by which the line of a place moves on.
inline int64_t linefeeds(const char* from, const char* to) { return std::count(from, to, '\n'); }

// Moves the bytes from `keep` on to the front of the buffer and appends what
// the input gives next; false when nothing more comes.
bool refill(matrixinput& input, std::size_t keep);

// Room kept after a block in the buffer, so that topping it up never makes
// refill grow the buffer.
constexpr std::size_t spareroom = 256 * 1024;

// A buffer for a block after `front` bytes, with room to spare, so that the
// buffers that take turns seldom need making anew.
inline std::size_t blockbuffersize(std::size_t front, std::size_t block) { return front + block + spareroom + 64 * 1024; }

// Takes `bytes` as the buffer, its `got` bytes from `front` on read elsewhere
// and put after what the buffer holds from the cursor on; the old buffer
// goes back in `bytes`. `ended` says nothing follows them, `failure` why.
void takebytes(matrixinput& input, bytebuffer& bytes, std::size_t front, std::size_t got, bool ended,
               const readfailure& failure);

// Moves what is left to the front of the buffer and reads until a block is there.
void topup(matrixinput& input, std::size_t block);

// For a file read at offsets (readsatoffsets): the offset of the cursor's
// byte in it; 0 or the system's error number.
int cursoroffset(const matrixinput& input, uint64_t& offset);

// For such a file: the cursor goes on at `offset`, on line `line`, with
// nothing in its buffer, as if every byte before it had been read once; a
// seek that fails is the cursor's failure there.
void readonat(matrixinput& input, uint64_t offset, int64_t line);

