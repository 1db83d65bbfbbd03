// The records read by several threads: the input is taken in large blocks,
// each scanned in chunks in parallel (chunkscan), planned in order (tokenplan)
// and converted in parallel (valueconvert). A chunk the plan cannot trust is
// read field by field (fieldread).
#pragma once

#include <cstdint>
#include <span>

#include "read/matrixinput.hpp"
#include "matrixfiles.hpp"
#include "input/readerror.hpp"
#include "stages/valueconvert.hpp"

// Reads the n records (n > 0) with settings.threads threads, putting the
// chosen identifiers and values in `kept`.
readfailure readblocks(matrixinput& input, int32_t n, const keptplaces& kept, const readsettings& settings);
