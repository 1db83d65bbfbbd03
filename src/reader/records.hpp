// The records read in order by the calling thread alone: the header, then
// each record field by field, most values a 64-byte window at a time. Its
// field readers are the rule every faster way of reading follows, to the
// message.
#pragma once

#include <cstdint>
#include <span>

#include "common/readfailure.hpp"
#include "reader/fields.hpp"
#include "reader/rowhandoff.hpp"


// Reads the item count and skips the n + 1 header labels.
readfailure readheader(matrixinput& input, int32_t& n);


// Reads the n records in order, handing the chosen items' rows, their
// identifiers and their values at the chosen columns, on a group at a time.
readfailure readinorder(matrixinput& input, int32_t n, std::span<const int32_t> chosen, const rowhandoff& handoff);

// The failure of a run whose rows of m values do not fit in memory.
readfailure notenoughmemory(std::size_t m);
