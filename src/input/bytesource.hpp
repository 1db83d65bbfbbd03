// The bytes of one input: a file or pipe read in large blocks, decompressed
// on the way when it is compressed. The source closes what it holds when it
// goes out of scope.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "input/decompressor.hpp"
#include "common/rawallocator.hpp"
#include "common/readfailure.hpp"

struct bytesource {
    int fd = -1;                        // the file, or -1 for an input with nothing to read (memory)
    // Readable when the reading is to stop: a read that would wait for a
    // pipe gives up then, so that a thread reading ahead can be stopped
    // whatever the writer does. -1 when nothing stops it.
    int stopfd = -1;
    decompressor stream;                // its format is none for a plain file
    // Bytes read from a compressed file, [from, to) not yet decompressed.
    std::vector<unsigned char, rawallocator<unsigned char>> packed;
    std::size_t from = 0;
    std::size_t to = 0;
    // Decompressed bytes, [unpackedfrom, unpackedto) not yet taken.
    bytebuffer unpacked;
    std::size_t unpackedfrom = 0;
    std::size_t unpackedto = 0;
    readfailure endfailure;                // why the bytes end, once those before it are taken
    bool fileended = false;             // read(2) has given everything
    bool streamended = false;           // the compressed data ended cleanly
    std::atomic<uint64_t> stored{0};    // bytes read from the file as stored, for a progress line

    bytesource() = default;
    bytesource(const bytesource&) = delete;
    bytesource& operator=(const bytesource&) = delete;
    ~bytesource();
};

// Opens a file for reading; 0 or the system's error number.
int opensource(const std::string& path, bytesource& source);

// Reads at least one byte into `to` unless the input has ended or failed:
// then `failure` says how (cannotread, or damaged without its line) and no
// byte is given.
std::size_t readsource(bytesource& source, char* to, std::size_t room, readfailure& failure);

// Decompresses at least one byte into `to` unless the stream has ended
// cleanly or failed (then `failure` says how, and no byte is given).
std::size_t decompressed(bytesource& source, char* to, std::size_t room, readfailure& failure);

// Reads from the file itself, before any decompression: at least one byte
// unless it has ended; 0 or the system's error number, ECANCELED when the
// reading was stopped first.
int readstored(bytesource& source, char* to, std::size_t room, std::size_t& got);

// Whether the source is a regular file read as stored, which its reader may
// read at any offset, on several threads at once.
bool readsatoffsets(const bytesource& source);

// For such a source: the offset of the next byte to read; 0 or the system's
// error number.
int nextoffset(const bytesource& source, uint64_t& offset);

// For such a source: reads from `offset` on until `room` is full or the file
// ends, without moving its reading on; 0 or the system's error number.
int readstoredat(bytesource& source, char* to, std::size_t room, uint64_t offset, std::size_t& got);

// For such a source: reading goes on at `offset`; 0 or the system's error number.
int seekstored(bytesource& source, uint64_t offset);

// Hands the bytes read so far to a decompressor for `format`, which from now
// on gives the bytes of the source; false when there is no memory for it.
bool startdecompressing(bytesource& source, compression format, std::span<const char> head);

// The size of the file as stored, or 0 when it has none (a pipe).
uint64_t storedsize(const bytesource& source);

// Whether the source is decompressed as it is read.
bool compressed(const bytesource& source);

void closesource(bytesource& source);
