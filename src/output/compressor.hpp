// The formats the sub-matrix table can be written in, and the compression of
// one piece of its text into a whole gzip member, zstd frame, xz stream or
// bzip2 stream. Pieces of a fixed size each, compressed on their own and
// written one after the other, read as one file with every reader of the
// format, and are the same bytes whatever the number of threads.
#pragma once

#include <cstddef>
#include <optional>
#include <string>

#include "common/rawallocator.hpp"

enum class outputformat { none, gzip, zstd, xz, bzip2 };

// The format a --compress word names: auto (nullopt: by the output's name),
// gzip, zstd, xz, bzip2 or none; false when it names none of them.
bool formatnamed(const std::string& word, std::optional<outputformat>& format);

// The format the output's name asks for, by its last suffix in lower case
// exactly: .gz, .zst, .xz, .bz2; none for any other name.
outputformat formatofname(const std::string& path);

// The bytes of text in each piece: the compressor's own unit where it has one.
std::size_t piecebytes(outputformat format);

// Compresses `size` bytes at `text` into `out`, which it fills from the
// start; 0 or the system's error number (ENOMEM when the compressor cannot
// have its memory).
int compresspiece(outputformat format, const char* text, std::size_t size, bytebuffer& out);
