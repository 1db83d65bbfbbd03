// The header of a table, before its records: what tells how many items it
// has and how its records are laid out.
#pragma once

#include <cstdint>

#include "common/readfailure.hpp"
#include "input/matrixinput.hpp"

// Reads the item count and skips the header labels.
readfailure readheader(matrixinput& input, int32_t& n);
