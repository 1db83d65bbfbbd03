// The header of a table, before its records: what tells how many items it
// has and how its records are laid out. The matrix table's is its count and
// n + 1 labels; lsmat's a line of the n labels after a tab, after comment
// lines and lines of white space; PHYLIP's the count alone on its line, the
// first record's line telling a lower-triangular matrix from a square one.
#pragma once

#include <cstdint>

#include "common/readfailure.hpp"
#include "input/matrixinput.hpp"
#include "reader/grammar.hpp"

struct tableheader {
    tableformat format = tableformat::table;
    bool lower = false;    // PHYLIP's first record holds its name alone on its line
    int32_t n = 0;
    headerlabels labels;   // lsmat's, which each record's label must be
};

// Reads the header of a table in `format`, leaving the cursor at its first record.
readfailure readheader(matrixinput& input, tableformat format, tableheader& header);

// The grammar of the records after `header`, which holds the labels it points to.
tablegrammar grammarof(const tableheader& header);
