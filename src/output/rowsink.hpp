// Where the chosen rows go once each has been read whole: formatted as the
// sub-matrix table's lines and sent on to the output, plain or in compressed
// pieces, in order. Two layouts cannot go on at once: lsmat's header names
// the chosen items, which a table without lsmat's labels tells only as its
// rows are read, so those rows wait in a scratch file until the header can
// be written; and a square output of a lower-triangular table needs each
// later row's values, so its rows are held until the last is read.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

#include "output/compressor.hpp"
#include "output/heldtext.hpp"
#include "output/outputfile.hpp"
#include "output/pieces.hpp"
#include "output/rowtext.hpp"
#include "output/triangle.hpp"
#include "reader/grammar.hpp"
#include "reader/keptrows.hpp"
#include "reader/rowhandoff.hpp"

struct rowsink {
    std::size_t m = 0;
    subformat layout = subformat::table;
    keptform form = keptform::numbers;  // what the reader keeps of the rows for it
    outputfile out;
    // The output's first failure. The table is still read and checked after
    // it, since a table error is what must be reported, but nothing more is
    // formatted.
    int errnum = 0;
    bool toomuch = false;       // the rows held until the end ran out of memory
    std::size_t grouprows = 1;  // rows of a batch
    packedpieces pieces;        // a compressed output's
    formattedrows inorder;      // the rows of one thread, a group at a time
    // lsmat's header written last, when the rows name the items: the
    // identifiers so far, each after a tab, and the rows, held until then
    // (those of a lower triangle are held as such).
    bool headerlast = false;
    bool rowslater = false;
    std::string identifiers;
    heldtext later;
    // The rows of a lower-triangular table for a square layout.
    bool transposing = false;
    heldtriangle triangle;
};

// How the sub-matrix table is written.
struct writesettings {
    // What one batch of formatted rows may take; at least one row goes in a
    // batch. Tests make it tiny to cut often.
    std::size_t buffersize = std::size_t{1} << 20;
    outputformat format = outputformat::none;
    subformat layout = subformat::table;
    // The text of a compressed piece; 0 for the format's own size. Tests
    // make it tiny for many pieces.
    std::size_t piecesize = 0;
};

// What the output must know of the table the rows come from.
struct rowsource {
    bool words = false;  // its identifiers are words, lsmat's labels or PHYLIP's names
    bool lower = false;  // its rows hold only the values before the diagonal
    // lsmat's labels, which name the chosen items in the header at once.
    const headerlabels* labels = nullptr;
    std::span<const int32_t> chosen;
};

// The rows of a table read as `source`.
rowsource rowsourceof(const tablegrammar& grammar, std::span<const int32_t> chosen);

// A sink that formats the rows of m items for `sink.out`, already opened;
// the first line is sent at once where it can be.
void sinktext(rowsink& sink, std::size_t m, const writesettings& settings = {}, const rowsource& source = {});

// Whether rows handed on still go anywhere.
inline bool wantsrows(const rowsink& sink) { return sink.errnum == 0; }

// Formats rows [first, last) of `rows` for the sink into `text`, or holds
// them until the end; on any of the threads, each its own rows.
void formatfor(rowsink& sink, const keptrows& rows, std::size_t first, std::size_t last, formattedrows& text);

// Sends what `text` holds on to the output, in the order of the calls, and
// empties it.
void sendtext(rowsink& sink, formattedrows& text);

// Whether text is still to come once every row has been sent: an lsmat
// header after the rows, or the square rows of a lower triangle held.
inline bool sendsatflush(const rowsink& sink) { return sink.headerlast || sink.transposing; }

// Writes what waited until the end, compresses and writes whatever text is
// left, and writes the compressed pieces still held, on this thread; the
// last step before the output is closed.
void flushtext(rowsink& sink);

// Lets go of what the sink held until the end.
void dropheld(rowsink& sink);

// The sink as the reader with one thread sees it: it takes the rows a group
// at a time, formatting and sending them at once.
rowhandoff handoffto(rowsink& sink);
