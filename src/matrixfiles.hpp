// The two files: the matrix table that is read and the sub-matrix table that
// is written, in one pass.
//
// The matrix table is white-space-separated fields: the item count n, n + 1
// header labels, then n records of an identifier, a name and n values; lsmat
// and PHYLIP tables are read by the same grammar (reader/header). Only the
// chosen rows at the chosen columns are kept, and each chosen row goes on to
// the output as soon as it has been read, so the memory a run needs follows
// neither the table nor the sub-matrix.
#pragma once

#include <cstdint>
#include <span>
#include <string>

#include "common/readfailure.hpp"
#include "input/matrixinput.hpp"
#include "output/outputfile.hpp"
#include "output/progress.hpp"
#include "output/rowsink.hpp"
#include "output/rowstage.hpp"
#include "output/target.hpp"
#include "reader/blockread.hpp"
#include "reader/grammar.hpp"
#include "reader/header.hpp"
#include "reader/keptrows.hpp"
#include "reader/records.hpp"
#include "reader/rowhandoff.hpp"

// What a run tells of the table it read: the items in it and the items kept.
struct itemmatrix {
    int32_t n = 0;
    int32_t m = 0;
};

// The matrix table being read: its bytes, how they are read, and the
// progress line that shows how far.
struct matrixtable {
    matrixinput input;
    readsettings reading;
    tableformat format = tableformat::table;
    tableheader header;
    progress shown;
};

// The sub-matrix table being written: opened as soon as the table is, so
// that an output that can never be written is found before the records are
// read.
struct submatrixfile {
    rowsink sink;
    bool opened = false;
};

// What became of the sub-matrix table: the table's trouble, if any, else the output's.
struct writtenmatrix {
    readfailure failure;
    int errnum = 0;            // the output's error
    bool heldtoomuch = false;  // the text held until the end ran out of memory
    bool scratchfailed = false;  // the scratch file of the text held failed: errnum is its error
};

// Opens the matrix table at `path`, in `format`, read as `reading` says,
// with a thread reading it ahead where that pays, and the progress line if
// `showprogress`.
readfailure openmatrix(const std::string& path, tableformat format, const readsettings& reading, bool showprogress,
                       matrixtable& table);

// Opens the output at `target` for the table being read, the temporary file
// beside a regular one made now; 0 or the system's error number, for an
// output that can never be written: then nothing of the table is read.
int opensubmatrix(submatrixfile& file, const outputtarget& target, const matrixtable& table);

// Reads the table's header: its item count into `sub`.
readfailure readmatrix(matrixtable& table, itemmatrix& sub);

// The layout the sub-matrix is written in where none is asked for: the one
// the table was read in.
subformat layoutread(const matrixtable& table);

// Writes the sub-matrix table of the `chosen` items (ascending, every index
// below n) while the records are read: each chosen row goes on as soon as it
// has been read. The table's trouble, if any, goes to written.failure.
void writesubmatrix(matrixtable& table, submatrixfile& file, std::span<const int32_t> chosen,
                    const writesettings& writing, writtenmatrix& written);

// Ends the output: put in place only once the whole table has been read and
// checked and nothing went wrong, else left as it was; the output's own
// trouble goes to `written`.
void endsubmatrix(submatrixfile& file, writtenmatrix& written);

// Erases the progress line and closes the table.
void closematrix(matrixtable& table);

// The steps of those, for a caller that reads from elsewhere or keeps the rows.
//
// Reads the n records, handing the chosen items' rows, their identifiers and
// their values at the chosen columns, on in order. Nothing after the last
// value of the last record is read.
readfailure readrecords(matrixinput& input, const tablegrammar& grammar, std::span<const int32_t> chosen,
                        const rowhandoff& handoff, const readsettings& settings = {});

// The same, into the sub-matrix table `sink`.
readfailure readrecords(matrixinput& input, const tablegrammar& grammar, std::span<const int32_t> chosen,
                        rowsink& sink, const readsettings& settings = {});

// The same for a matrix table of n items.
readfailure readrecords(matrixinput& input, int32_t n, std::span<const int32_t> chosen, const rowhandoff& handoff,
                        const readsettings& settings = {});
readfailure readrecords(matrixinput& input, int32_t n, std::span<const int32_t> chosen, rowsink& sink,
                        const readsettings& settings = {});

// Opens the output at `target` as the sink the rows go into: the temporary
// file beside a regular file is made here; 0 or the system's error number.
// `input` is the file the table comes from, which is never written in place.
// sinktext then starts the text of m items.
int opensubmatrix(rowsink& sink, const outputtarget& target, const fileidentity& input = {});

// Ends the sub-matrix table: with `keep`, once the whole table has been read
// and checked, it is put in place or what is held is written; otherwise the
// old file stays as it was. Returns 0 or the system's error number.
int finishsubmatrix(rowsink& sink, bool keep);
