// The pieces of a compressed output. Its text is cut into pieces of a fixed
// size from its first byte, each compressed on its own into a whole gzip
// member, zstd frame, xz stream or bzip2 stream and written in order, so the
// bytes are the same however many threads compress them. A piece is filled
// with text, ready once it is whole, taken to be compressed (by the threads
// of a stage, or at once by the thread that sends the text), compressed, and
// then written.
#pragma once

#include <cstddef>
#include <vector>

#include "common/rawallocator.hpp"
#include "output/compressor.hpp"
#include "output/outputfile.hpp"

struct packedpieces {
    outputformat format = outputformat::none;
    std::size_t piecesize = 0;
    // Compressed by the threads of the reading's stages, which take them;
    // otherwise each is compressed and written as soon as it is whole.
    bool batched = false;
    bytebuffer filling;                  // the text of the piece being filled
    std::vector<bytebuffer> ready;       // whole pieces, not yet taken
    std::vector<bytebuffer> taken;       // pieces being compressed
    std::vector<bytebuffer> compressed;  // the compressed bytes of each of those
    std::vector<bytebuffer> towrite;     // compressed pieces to write, in order
};

// Pieces for `format` of `piecesize` bytes of text (the format's own size when 0).
void startpieces(packedpieces& pieces, outputformat format, std::size_t piecesize);

// Adds text to the pieces; unless they are batched, each piece that becomes
// whole is compressed and written at once. Returns 0 or the system's error
// number.
int addtext(packedpieces& pieces, outputfile& out, const char* bytes, std::size_t size);

// The last piece, however short, is whole.
void endtext(packedpieces& pieces);

// Takes the first ready pieces to be compressed: all of them, or, given
// `multiple`, as many as the largest multiple of it there are, so that each
// of that many threads has the same work; how many (none when `failed`).
// Pieces that become ready meanwhile join the ready ones apart from them.
// Those compressed before join the pieces to write first, after any still there.
std::size_t takepieces(packedpieces& pieces, std::size_t multiple, bool failed);

// Compresses taken piece `piece`; other threads may compress the others at once.
void compresstaken(packedpieces& pieces, std::size_t piece);

// Writes the compressed pieces held to write, in order, and lets them go;
// those after a failure are only let go. Returns `errnum`, or the write's
// error when it was 0.
int writepieces(packedpieces& pieces, outputfile& out, int errnum);

// The bytes of compressed pieces waiting to be written.
std::size_t bytestowrite(const packedpieces& pieces);

// Compresses and writes whatever text is left, and the compressed pieces
// still held, on this thread: the last step before the output is closed.
int flushpieces(packedpieces& pieces, outputfile& out, int errnum);
