// What can go wrong while reading a table, and where.
#pragma once

#include <cstdint>
#include <string>

// What went wrong while reading a table; `none` when nothing did.
enum class readerror {
    none,
    cannotread,       // the file cannot be opened or read (errnum says why)
    damaged,          // the compressed stream is damaged, cut short or needs more memory (detail says how)
    unsupported,      // the file is compressed in a format that is not read (detail names it)
    nocount,          // the first field is not an integer
    countrange,       // the item count is beyond the signed 32-bit range
    negativecount,    // the item count is below zero
    shortheader,      // the input ends among the header labels
    countnotalone,    // PHYLIP: the count shares its line with more than white space
    noheader,         // lsmat: the input ends before the header line
    notab,            // lsmat: the header line does not start with a tab
    emptylabel,       // lsmat: the header holds an empty label
    spacedlabel,      // lsmat: a header label holds white space (found shows it)
    labelmismatch,    // lsmat: a row's label is not the header's at its place (found, expected)
    badidentifier,    // an identifier is not an integer
    identifierrange,  // an identifier is beyond the signed 32-bit range
    badvalue,         // a value is not a decimal number (also inf, nan, 1e, a lone sign)
    valuerange,       // a value is beyond the finite doubles
    shorttable,       // the input ends before the last value of the last record
    notenoughmemory,  // the kept values do not fit in memory
    nothread,         // a thread cannot be started (errnum says why)
};

struct readfailure {
    readerror kind = readerror::none;
    int64_t line = 0;     // the line the offending field starts on, 1 for the first
    std::string found;    // that field, cut and escaped for a message
    std::string expected; // what the field should have been, cut as found is
    int64_t done = 0;     // labels or records read before the input ended
    int64_t wanted = 0;   // labels or records the table needs
    int errnum = 0;       // the system's error, for cannotread
    std::string detail;   // the decompressor's own words, for damaged
};


// The failure of a run that cannot start a thread it needs.
inline readfailure nothread(int errnum) {
    readfailure failure;
    failure.kind = readerror::nothread;
    failure.errnum = errnum;
    return failure;
}
