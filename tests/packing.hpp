// Compressed files for the tests, made with each format's own library, and
// what ISA-L itself makes of a gzip file.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

std::string gzipbytes(const std::string& text, int level);
std::string gzipbytes(const std::string& text);
// A gzip member whose header checks itself (FHCRC): the CRC16 is the
// header's last 2 bytes. With `fields`, an extra field, a name and a comment
// stand before it.
std::string gzipcheckedheader(const std::string& text, bool fields);
// A gzip member with an extra field of length 0 (FEXTRA with XLEN 0), which
// gzip -t passes.
std::string gzipemptyextra(const std::string& text);
// With the content checksum on, so that a changed literal shows too.
std::string zstdbytes(const std::string& text);
// A zstd frame whose header asks for a window of 2^31 bytes and leaves the
// content size out, as `zstd --long=31` writes a stream: a decoder must
// keep that whole window.
std::string zstdlongwindow(const std::string& text);
std::string xzbytes(const std::string& text);
// An xz stream whose block header asks for a dictionary of 1.5 GB: the
// compressed data is that of a small one, which reads the same with more.
std::string xzlargedictionary(const std::string& text);
std::string bzip2bytes(const std::string& text);
// A zstd skippable frame, which a decoder steps over.
std::string skippableframe(const std::string& content);
// What ISA-L's inflate hands on of a gzip file given to it whole, member
// after member, up to where the file is cut or damaged.
std::string isalinflated(const std::string& file);
// The bytes of text that each gzip member, zstd frame, xz stream or bzip2
// stream of a file holds, in order, as far as the parts decompress cleanly.
// `format` is "gzip", "zstd", "xz" or "bzip2".
std::vector<std::size_t> partsizes(const std::string& format, const std::string& file);
