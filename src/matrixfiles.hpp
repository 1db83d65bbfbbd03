// The two file formats: the matrix table that is read and the sub-matrix table
// that is written.
//
// The matrix table is white-space-separated fields: the item count n, n + 1
// header labels, then n records of an identifier, a name and n values. Only the
// chosen rows at the chosen columns are kept, so the memory a run needs follows
// the sub-matrix, not the table.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "outputfile.hpp"

// The part of the table that a run keeps: the chosen items' identifiers and
// their values against each other.
struct itemmatrix {
    int32_t n = 0;                     // items in the table
    int32_t m = 0;                     // items kept
    std::vector<int32_t> ids;          // identifier of each kept item, in file order
    std::unique_ptr<double[]> values;  // m × m, row-major: values[k*m + j]
};

// What went wrong while reading a table; `none` when nothing did.
enum class readerror {
    none,
    cannotread,       // the file cannot be opened or read (errnum says why)
    damaged,          // the compressed stream is damaged or cut short (detail says how)
    nocount,          // the first field is not an integer
    countrange,       // the item count is beyond the signed 32-bit range
    negativecount,    // the item count is below zero
    shortheader,      // the input ends among the header labels
    badidentifier,    // an identifier is not an integer
    identifierrange,  // an identifier is beyond the signed 32-bit range
    badvalue,         // a value is not a decimal number (also inf, nan, 1e, a lone sign)
    valuerange,       // a value is beyond the finite doubles
    shorttable,       // the input ends before the last value of the last record
    notenoughmemory,  // the kept values do not fit in memory
};

struct readfailure {
    readerror kind = readerror::none;
    int64_t line = 0;     // the line the offending field starts on, 1 for the first
    std::string found;    // that field, cut and escaped for a message
    int64_t done = 0;     // labels or records read before the input ended
    int64_t wanted = 0;   // labels or records the table needs
    int errnum = 0;       // the system's error, for cannotread
    std::string detail;   // the decompressor's own words, for damaged
};

// A cursor over the bytes of one input: a file read in large blocks (gzip
// streams decompressed on the way) or a block of memory.
struct matrixinput {
    int fd = -1;
    struct inflater* gzip = nullptr;   // set when the file is gzip-compressed
    std::vector<char> buffer;          // bytes [0, end), a NUL sentinel, then padding
    std::size_t pos = 0;               // next unread byte
    std::size_t end = 0;               // bytes that hold input
    bool exhausted = false;            // nothing follows buffer[end - 1]
    int64_t line = 1;                  // line of buffer[pos]
    readfailure failure;               // a read or decompression error met while filling
};

// Opens a table file and reads its first block, so a path that names no
// readable file (missing, unreadable, a directory) fails here.
readfailure openmatrix(const std::string& path, matrixinput& input);
// Reads a table held in memory.
void openmemory(std::span<const char> bytes, matrixinput& input);
void closematrix(matrixinput& input);

// Reads the item count and skips the n + 1 header labels.
readfailure readheader(matrixinput& input, int32_t& n);
// Reads the n records, keeping the identifiers of the chosen items and their
// values at the chosen columns. `chosen` is ascending, every index below n.
// Nothing after the last value of the last record is read.
readfailure readrecords(matrixinput& input, int32_t n, std::span<const int32_t> chosen,
                        itemmatrix& sub);

// The text after "PATH: " (or the whole message for cannotread) that tells a
// user what is wrong with the table.
std::string describe(const readfailure& failure, const std::string& path);

// Writes the sub-matrix table; returns 0 or the system's error number. The
// file is created or replaced only here, after the whole table was read.
// `input` is the file the table came from, which is never written in place.
int writesubmatrix(const std::string& path, const itemmatrix& sub, const fileidentity& input = {});

// Writes `value` as printf's "%g" writes it in the C locale; returns the end.
// `out` must have room for 32 bytes, of which at most 13 are the value's.
char* formatvalue(char* out, double value);

// Reads the number at `text` by the table's rules. `length` is how far the
// scan looked: the number's length when it is whole, else the point where it
// stopped making sense. `text` must end with a byte that cannot continue a
// number (a NUL does), so the scan needs no bounds check.
enum class numberscan { ok, malformed, outofrange };
struct scannedinteger {
    numberscan status;
    std::size_t length;
    int32_t value;
};
struct scanneddouble {
    numberscan status;
    std::size_t length;
    double value;
};
scannedinteger scaninteger(const char* text);
scanneddouble scandouble(const char* text);
