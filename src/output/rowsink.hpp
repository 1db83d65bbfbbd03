// Where the chosen rows go once each has been read whole: formatted as the
// sub-matrix table's lines and sent on to the output, or, for a caller that
// needs the values themselves, kept as doubles.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

#include <vector>

#include "common/rawallocator.hpp"
#include "output/compressor.hpp"
#include "output/outputfile.hpp"
#include "reader/keptrows.hpp"

// Rows formatted at once into a buffer of their own, by one thread.
struct textpiece {
    std::unique_ptr<char[]> bytes;
    std::size_t capacity = 0;
    std::size_t size = 0;
    std::size_t rows = 0;     // rows it holds
    bool nomemory = false;    // its buffer could not be had: its rows are lost
};

struct rowsink {
    std::size_t m = 0;
    keptmatrix* kept = nullptr;  // when set, the rows go there, not to the output
    outputfile out;
    // The output's first failure. The table is still read and checked after
    // it, since a table error is what must be reported, but nothing more is
    // formatted.
    int errnum = 0;
    std::size_t grouprows = 1;  // rows of a piece

    // A compressed output takes the text in pieces of a fixed size, each
    // compressed on its own: by the sending thread as they fill, or, when
    // `batched`, by the threads of a stage of their own, all at once.
    outputformat format = outputformat::none;
    std::size_t piecesize = 0;
    bool batched = false;
    bytebuffer filling;              // the text of the piece being filled
    std::vector<bytebuffer> ready;    // whole pieces, not yet compressed
    std::vector<bytebuffer> packing;  // pieces taken from `ready` to compress
    std::vector<bytebuffer> packed;   // the compressed bytes of each of those
    std::vector<bytebuffer> outgoing;  // compressed pieces to write, in order
};

// How the sub-matrix table is written.
struct writesettings {
    // What one piece of formatted rows may take; at least one row goes in a
    // piece. Tests make it tiny to cut often.
    std::size_t buffersize = std::size_t{1} << 20;
    outputformat format = outputformat::none;
    // The text of a compressed piece; 0 for the format's own size. Tests
    // make it tiny for many pieces.
    std::size_t piecesize = 0;
};

// A sink that keeps the m × m values in `kept`.
void sinkvalues(rowsink& sink, keptmatrix& kept, std::size_t m);

// A sink that formats the rows for `sink.out`, already opened; the count line
// is sent at once.
void sinktext(rowsink& sink, std::size_t m, const writesettings& settings = {});

// Whether rows handed on still go anywhere.
inline bool wantsrows(const rowsink& sink) { return sink.errnum == 0; }

// Hands on rows [first, last) of `rows`, at most sink.grouprows of them,
// formatting them into `text` after what it holds. Other threads may hand
// on other rows at once, each into a piece of its own.
void takerows(const rowsink& sink, const keptrows& rows, std::size_t first, std::size_t last, textpiece& text);

// Sends what `text` holds on to the output, in the order of the calls, and
// empties it.
void sendtext(rowsink& sink, textpiece& text);

// For a batched compressed output: the last piece, however short, is whole.
void endtext(rowsink& sink);

// Takes the first ready pieces to be compressed: all of them, or, given
// `multiple`, as many as the largest multiple of it there are, so that each
// of that many threads has the same work; how many there are to compress
// (none once the output has failed). Pieces that become ready meanwhile
// join the ready ones apart from them. The pieces compressed before join
// those to write first, after any still there.
std::size_t aimpacking(rowsink& sink, std::size_t multiple = 1);

// Compresses taken piece `piece`; other threads may compress the others at once.
void compressready(rowsink& sink, std::size_t piece);

// Writes the compressed pieces held to write, in order, and lets them go:
// on whichever thread sends the text, beside the next stage.
void writepacked(rowsink& sink);

// Compresses and writes whatever text is left, and writes the compressed
// pieces still held, on this thread; the last step before the output is closed.
void flushtext(rowsink& sink);
