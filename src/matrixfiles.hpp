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

#include "read/matrixinput.hpp"
#include "read/records.hpp"
#include "output/messages.hpp"
#include "numbers/numbers.hpp"
#include "input/readerror.hpp"
#include "numbers/valueformat.hpp"
#include "output/outputfile.hpp"

// The part of the table that a run keeps: the chosen items' identifiers and
// their values against each other.
struct itemmatrix {
    int32_t n = 0;                     // items in the table
    int32_t m = 0;                     // items kept
    std::vector<int32_t> ids;          // identifier of each kept item, in file order
    std::unique_ptr<double[]> values;  // m × m, row-major: values[k*m + j]
};

// How the records are read: by the calling thread alone (threads = 1), or in
// blocks of `blocksize` bytes (2 × threads × chunksize when 0), each cut into
// chunks of `chunksize` that `threads` threads scan and convert together:
// two a thread, so that one that falls behind holds the others up less.
struct readsettings {
    int threads = 1;
    std::size_t chunksize = 128 * 1024;
    std::size_t blocksize = 0;
    // A block whose kept values and checks are fewer is converted by the
    // calling thread at once; one with more by all of them, with the next.
    // Even a few values are worth handing on: the calling thread's time
    // between blocks holds every other up. Tests set it to take either way.
    std::size_t fewvalues = 1;
};

// Reads the n records, keeping the identifiers of the chosen items and their
// values at the chosen columns. `chosen` is ascending, every index below n.
// Nothing after the last value of the last record is read.
readfailure readrecords(matrixinput& input, int32_t n, std::span<const int32_t> chosen,
                        itemmatrix& sub, const readsettings& settings = {});

// How the sub-matrix table is written.
struct writesettings {
    // What one formatted group of rows may take; a row that may need more
    // gets a buffer of its own size. Tests make it tiny to cut often.
    std::size_t buffersize = std::size_t{1} << 20;
    // The values' memory is given back to the system as their rows are
    // formatted, on every formatting thread, for a caller that needs them no
    // more: freeing a large sub-matrix whole takes one thread a while.
    bool release = false;
};

// Writes the sub-matrix table; returns 0 or the system's error number. The
// file is created or replaced only here, after the whole table was read.
// `input` is the file the table came from, which is never written in place.
// Rows are formatted on `threads` threads.
int writesubmatrix(const std::string& path, const itemmatrix& sub, const fileidentity& input = {}, int threads = 1,
                   const writesettings& settings = {});
