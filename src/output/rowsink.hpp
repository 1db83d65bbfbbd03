// Where the chosen rows go once each has been read whole: formatted as the
// sub-matrix table's lines and sent on to the output, plain or in compressed
// pieces, in order.
#pragma once

#include <cstddef>
#include <cstdint>

#include "output/compressor.hpp"
#include "output/outputfile.hpp"
#include "output/pieces.hpp"
#include "output/rowtext.hpp"
#include "reader/keptrows.hpp"
#include "reader/rowhandoff.hpp"

struct rowsink {
    std::size_t m = 0;
    outputfile out;
    // The output's first failure. The table is still read and checked after
    // it, since a table error is what must be reported, but nothing more is
    // formatted.
    int errnum = 0;
    std::size_t grouprows = 1;  // rows of a batch
    packedpieces pieces;        // a compressed output's
    formattedrows inorder;      // the rows of one thread, a group at a time
};

// How the sub-matrix table is written.
struct writesettings {
    // What one batch of formatted rows may take; at least one row goes in a
    // batch. Tests make it tiny to cut often.
    std::size_t buffersize = std::size_t{1} << 20;
    outputformat format = outputformat::none;
    // The text of a compressed piece; 0 for the format's own size. Tests
    // make it tiny for many pieces.
    std::size_t piecesize = 0;
};

// A sink that formats the rows for `sink.out`, already opened; the count line
// is sent at once.
void sinktext(rowsink& sink, std::size_t m, const writesettings& settings = {});

// Whether rows handed on still go anywhere.
inline bool wantsrows(const rowsink& sink) { return sink.errnum == 0; }

// Sends what `text` holds on to the output, in the order of the calls, and
// empties it.
void sendtext(rowsink& sink, formattedrows& text);

// Compresses and writes whatever text is left, and writes the compressed
// pieces still held, on this thread; the last step before the output is closed.
void flushtext(rowsink& sink);

// The sink as the reader with one thread sees it: it takes the rows a group
// at a time, formatting and sending them at once.
rowhandoff handoffto(rowsink& sink);
