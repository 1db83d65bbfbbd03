// The records read field by field where the parallel stages cannot trust a
// chunk, with the sequential reader's own field readers, so that every value
// and every message is the same as with one thread.
#pragma once

#include <cstddef>
#include <cstdint>

#include "common/readfailure.hpp"
#include "reader/fields.hpp"
#include "reader/keptrows.hpp"
#include "reader/grammar.hpp"
#include "reader/tokenplan.hpp"

// Reads the fields of the token at the cursor, however long it is. The ring
// is made to hold the rows the fields are in: notenoughmemory when it cannot.
readfailure readtoken(matrixinput& input, const recordshape& shape, int64_t& field, keptrows& rows);

// Reads the tokens of a chunk the plan cannot trust, from its first, until
// the next token starts after `chunkend`; the cursor is left at the end of
// the last token read.
readfailure readchunk(matrixinput& input, const recordshape& shape, int64_t& field, keptrows& rows,
                      std::size_t chunkend, std::size_t regionend);
