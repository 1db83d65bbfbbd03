// The bytes of one input: a file or pipe read in large blocks, with a gzip
// stream inflated on the way. The source closes what it holds when it goes
// out of scope.
#pragma once

#include <cstddef>
#include <span>
#include <string>

#include "readerror.hpp"

struct inflater;

struct bytesource {
    int fd = -1;               // the file, or -1 for an input with nothing to read (memory)
    inflater* gzip = nullptr;  // set when the file is gzip-compressed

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

// A gzip stream opens with the bytes 1f 8b, which no table can begin with.
bool startsgzip(std::span<const char> head);

// Hands the bytes read so far to a new decompressor, which from now on gives
// the bytes of the source; false when there is no memory for it.
bool startinflating(bytesource& source, std::span<const char> head);

// Whether the source is decompressed as it is read.
bool compressed(const bytesource& source);

void closesource(bytesource& source);
