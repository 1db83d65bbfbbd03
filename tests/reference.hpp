// A second reader of the matrix table, written as plainly as it can be from
// the table's rules, with the C library doing the conversions. The tool's own
// reader is fast and clever; this one is slow and obvious, and the fuzz
// target and the tests check that the two always agree.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "keptsink.hpp"
#include "common/messages.hpp"

// The number at the start of `text` by the rules: the longest prefix that can
// begin a number, whole or not, converted by strtol or strtod in the C locale.
scannedinteger referenceinteger(std::string_view text);
scanneddouble referencedouble(std::string_view text);

// A whole table as the rules read it: every record, or the first thing wrong.
struct referencetable {
    readfailure failure;         // kind none when the table is sound
    int32_t n = 0;               // the item count, once read
    std::vector<int32_t> ids;    // every record's identifier, as far as read
    std::vector<double> values;  // every value, row-major, as far as read
};
referencetable referenceread(std::string_view text);

// The sub-matrix table the tool should write for the chosen items of a table
// of n items, with values as "%g" writes them.
std::string referencesubmatrix(const std::vector<int32_t>& ids, const std::vector<double>& values, int32_t n,
                               std::span<const int32_t> chosen);

// Where the tool's run on a table and the reference's reading of it differ:
// empty when they agree. The run reads the table from memory, chooses `count`
// items with `seed`, reads the records and writes the sub-matrix to `outpath`.
std::string checkrun(std::string_view table, int32_t count, int32_t seed, const std::string& outpath);

// The settings of the reader with several threads that the checks use: tiny
// blocks and chunks, so that tokens, glued fields, line ends and errors fall
// on every kind of edge.
const std::vector<readsettings>& parallelsettings();
std::string showsettings(const readsettings& settings);

// Where reading the table with each of parallelsettings() differs from
// reading it with one thread, in the failure or in what is kept; empty when
// they agree. checkrun checks this too.
std::string checkparallel(std::string_view table, int32_t count, int32_t seed);

// Where scaninteger and scandouble differ from the reference on the number at
// the start of `text`; empty when they agree. text.data()[text.size()] must be
// a NUL, as the scanners need an end mark.
std::string checknumbers(std::string_view text);

// An input of the fuzz target: the first byte is the count of items wanted,
// the next four the seed (low byte first), the rest the table. Shorter
// inputs read as if padded with zeros.
struct fuzzinput {
    int32_t count;
    int32_t seed;
    std::string table;
};
fuzzinput decodefuzzinput(std::string_view bytes);

// A failure written out in full, for messages.
std::string showfailure(const readfailure& failure);
