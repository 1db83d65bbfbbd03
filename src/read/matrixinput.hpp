// The cursor the reader walks a table with: a buffer of the input's bytes
// ending in a sentinel and padding, refilled as the fields are read, and the
// line it has got to.
#pragma once

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <type_traits>
#include <vector>

#include "input/bytesource.hpp"
#include "input/aheadring.hpp"
#include "common/rawallocator.hpp"
#include "numbers/numbers.hpp"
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
    std::string longfield;             // the first bytes of a number read in pieces
};

// Room after the last input byte of a buffer: the sentinel, then what a
// 64-byte window opened at the sentinel may touch.
constexpr std::size_t padding = 128;

// A number longer than this when it meets the buffer's end is read in pieces
// rather than kept whole.
constexpr std::size_t longnumber = 16 * 1024;

// Opens a table file and reads its first block, so a path that names no
// readable file (missing, unreadable, a directory) fails here.
readfailure openmatrix(const std::string& path, matrixinput& input);
// Reads a table held in memory.
void openmemory(std::span<const char> bytes, matrixinput& input);
void closematrix(matrixinput& input);

// Starts a thread that reads the source ahead of the reader, where that
// pays: a pipe or a compressed file. 0 or the system's error number.
int startreadingahead(matrixinput& input);

// Reads at least one byte into `to`, from the thread reading ahead if there
// is one, as readsource does.
std::size_t readinput(matrixinput& input, char* to, std::size_t room, readfailure& failure);

// Reads a compressed input on to its end, past the table, so that every check
// value of the stream is verified; the failure of a damaged or cut stream, on
// the line its text had got to, or none. A plain input is left as it is.
readfailure readtoend(matrixinput& input);

// White space as the C locale's isspace has it, without a locale lookup per byte.
constexpr std::array<bool, 256> spacebytes = [] {
    std::array<bool, 256> table{};
    for (char c : {' ', '\t', '\n', '\r', '\v', '\f'}) table[static_cast<unsigned char>(c)] = true;
    return table;
}();

inline bool isspacebyte(char c) { return spacebytes[static_cast<unsigned char>(c)]; }

// The line feeds in [from, to), by which the line of a place moves on.
inline int64_t linefeeds(const char* from, const char* to) { return std::count(from, to, '\n'); }

// Moves the bytes from `keep` on to the front of the buffer and appends what
// the input gives next; false when nothing more comes.
bool refill(matrixinput& input, std::size_t keep);

// Skips white space, counting lines; false when the input ends first. At the
// end the line stays that of the last field, which is where a short table shows.
bool skipspace(matrixinput& input);

// Skips one word; false when the input ends before it starts.
bool skipword(matrixinput& input);

// Reads on a number that runs into the end of the buffer in pieces, from the
// cursor, leaving the cursor where it ends and its first bytes in `longfield`.
scannedinteger streaminteger(matrixinput& input);
scanneddouble streamdouble(matrixinput& input);

// Scans the number at the cursor, reading on when it runs into the end of the
// buffer, since it may continue in the next block. A number that fits the
// buffer is scanned there, the cursor left at its start; one that does not is
// read in pieces, so that its length costs no memory, and the cursor is left
// at its end with a length of 0 (its first bytes are then in `longfield`).
template <typename scanner>
auto scanwhole(matrixinput& input, scanner scan) {
    input.longfield.clear();
    for (;;) {
        auto result = scan(input.buffer.data() + input.pos);
        if (input.pos + result.length < input.end || input.exhausted) return result;
        if (input.end - input.pos > longnumber) {
            if constexpr (std::is_same_v<decltype(result), scannedinteger>)
                return streaminteger(input);
            else
                return streamdouble(input);
        }
        if (!refill(input, input.pos) && input.failure.kind != readerror::none) {
            result.status = numberscan::malformed;  // the failure itself is reported
            return result;
        }
    }
}

// The failure of the field at the cursor: the read error met, if any, else
// `kind` with the field as found.
readfailure failat(matrixinput& input, readerror kind);

// A token that lies whole in [at, end) as a failure finds it: its first bytes.
std::string foundtoken(const char* at, const char* end);

// The failure of an input that ended after `done` of `wanted` labels or records.
readfailure ended(matrixinput& input, readerror kind, int64_t done, int64_t wanted);
