/*
 * Cuts a stream of text into pieces of a fixed size, compresses each on its own and writes the
 * results in the order of the text. Bytes pass from filling to ready, taken, compressed and
 * towrite, all held in the one packedpieces. Unbatched, addtext packs each piece as it fills;
 * batched, full pieces wait in ready until takepieces, compresstaken for each index and
 * writepieces are called, in that order.
 */
#include "output/pieces.hpp"

#include <algorithm>
#include <cerrno>
#include <iterator>

namespace {

// The compressed pieces join those to write, after any still there.
void holdcompressed(packedpieces& pieces) {
    for (bytebuffer& out : pieces.compressed) pieces.towrite.push_back(std::move(out));
    pieces.taken.clear();
    pieces.compressed.clear();
}

// Compresses every ready piece on this thread and writes them, after the
// pieces compressed before and not yet written.
int packhere(packedpieces& pieces, outputfile& out, int errnum) {
    for (std::size_t piece = 0, count = takepieces(pieces, 1, errnum != 0); piece < count; ++piece)
        compresstaken(pieces, piece);
    holdcompressed(pieces);
    return writepieces(pieces, out, errnum);
}

}  // namespace

void startpieces(packedpieces& pieces, outputformat format, std::size_t piecesize) {
    // Resets batched too, so a caller that wants it sets it after this call.
    pieces = {};
    pieces.format = format;
    pieces.piecesize = piecesize > 0 ? piecesize : piecebytes(format);
}

int addtext(packedpieces& pieces, outputfile& out, const char* bytes, std::size_t size) {
    std::size_t piece = pieces.piecesize;
    while (size > 0) {
        if (pieces.filling.capacity() < piece) pieces.filling.reserve(piece);
        // With pieces of 10 bytes and 8 in filling, 5 new bytes split: 2 complete the piece, 3
        // begin the next.
        std::size_t part = std::min(size, piece - pieces.filling.size());
        pieces.filling.insert(pieces.filling.end(), bytes, bytes + part);
        bytes += part;
        size -= part;
        if (pieces.filling.size() < piece) break;
        pieces.ready.push_back(std::move(pieces.filling));
        pieces.filling = {};
        if (!pieces.batched) {
            if (int errnum = packhere(pieces, out, 0)) return errnum;
        }
    }
    return 0;
}

void endtext(packedpieces& pieces) {
    // Text that ended exactly on a piece's boundary leaves filling empty, and adds no empty piece.
    if (pieces.format == outputformat::none || pieces.filling.empty()) return;
    pieces.ready.push_back(std::move(pieces.filling));
    pieces.filling = {};
}

std::size_t takepieces(packedpieces& pieces, std::size_t multiple, bool failed) {
    holdcompressed(pieces);
    // Rounded down: 7 ready pieces with a multiple of 4 give 4, and 3 stay for a later call. The
    // multiple must not be 0.
    std::size_t count = failed ? 0 : pieces.ready.size() / multiple * multiple;
    auto taken = pieces.ready.begin() + static_cast<std::ptrdiff_t>(count);
    pieces.taken.assign(std::make_move_iterator(pieces.ready.begin()), std::make_move_iterator(taken));
    pieces.ready.erase(pieces.ready.begin(), taken);
    pieces.compressed.resize(count);
    return count;
}

void compresstaken(packedpieces& pieces, std::size_t piece) {
    const bytebuffer& text = pieces.taken[piece];
    // Each index has its own slot, so the pieces may be compressed in any order.
    bytebuffer& out = pieces.compressed[piece];
    // A piece that cannot be compressed is marked by an empty result: no
    // format compresses text to nothing.
    if (compresspiece(pieces.format, text.data(), text.size(), out) != 0) out.clear();
}

int writepieces(packedpieces& pieces, outputfile& out, int errnum) {
    for (std::size_t piece = 0; piece < pieces.towrite.size() && errnum == 0; ++piece) {
        const bytebuffer& bytes = pieces.towrite[piece];
        errnum = bytes.empty() ? ENOMEM : writeoutput(out, bytes.data(), bytes.size());
    }
    // Cleared after an error too: the pieces not yet written are dropped.
    pieces.towrite.clear();
    return errnum;
}

std::size_t bytestowrite(const packedpieces& pieces) {
    std::size_t bytes = 0;
    for (const bytebuffer& packed : pieces.towrite) bytes += packed.size();
    return bytes;
}

int flushpieces(packedpieces& pieces, outputfile& out, int errnum) {
    endtext(pieces);
    return packhere(pieces, out, errnum);
}
