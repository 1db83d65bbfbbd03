#include "input/blockahead.hpp"

#include <algorithm>
#include <cstring>

namespace {

// Room kept before a block read ahead, for the bytes the block before leaves.
constexpr std::size_t frontroom = 4096;

// Makes room in the next block's buffer for a block after its front; sized
// exactly, where resize would double it.
void makeroom(blockahead& ahead) {
    nextblock& next = ahead.next;
    if (next.bytes.size() < next.front + ahead.block + spareroom)
        bytebuffer(blockbuffersize(next.front, ahead.block)).swap(next.bytes);
}

// Reads the next block, after the room its front leaves for what the region
// before leaves over.
void readnext(blockahead& ahead) {
    nextblock& next = ahead.next;
    matrixinput& input = *ahead.input;
    makeroom(ahead);
    next.got = 0;
    next.ended = false;
    next.failure = {};
    while (next.got < ahead.block) {
        std::size_t got = readinput(input, next.bytes.data() + next.front + next.got, ahead.block - next.got,
                                    next.failure);
        if (got == 0) {
            next.ended = true;
            break;
        }
        next.got += got;
    }
}

std::size_t sizeofpiece(const blockahead& ahead, std::size_t piece) {
    return std::min(ahead.piecesize, ahead.block - piece * ahead.piecesize);
}

}  // namespace

void startahead(blockahead& ahead, matrixinput& input, std::size_t block, std::size_t piecesize) {
    ahead.input = &input;
    ahead.block = block;
    ahead.piecesize = piecesize;
    ahead.atoffsets = !input.ahead && readsatoffsets(input.source);
}

void startread(blockahead& ahead, std::size_t left) {
    ahead.next.front = left + frontroom;
    ahead.readwanted = true;
    ahead.next.pending = true;
}

void readblock(blockahead& ahead) { readnext(ahead); }

void startpieces(blockahead& ahead, std::size_t left) {
    if (ahead.readshort || nextoffset(ahead.input->source, ahead.offset) != 0) return;
    // The copies from the page cache are fastest, several times so, when the
    // bytes keep their place in a page: the front may grow by a page less one.
    constexpr std::size_t page = 4096;
    ahead.next.front = left + frontroom + page;
    makeroom(ahead);
    auto place = reinterpret_cast<std::uintptr_t>(ahead.next.bytes.data() + left + frontroom);
    ahead.next.front = left + frontroom + (ahead.offset - place) % page;
    ahead.pieces = (ahead.block + ahead.piecesize - 1) / ahead.piecesize;
    ahead.piecegot.assign(ahead.pieces, 0);
    ahead.next.pending = true;
}

// A piece that fails or meets the file's end reads short; the sequential
// reader then reads on from there and meets what stopped it.
void readpiece(blockahead& ahead, std::size_t piece) {
    std::size_t from = piece * ahead.piecesize;
    readstoredat(ahead.input->source, ahead.next.bytes.data() + ahead.next.front + from, sizeofpiece(ahead, piece),
                 ahead.offset + from, ahead.piecegot[piece]);
}

void finishpieces(blockahead& ahead) {
    nextblock& next = ahead.next;
    next.got = 0;
    next.ended = false;
    next.failure = {};
    for (std::size_t piece = 0; piece < ahead.pieces; ++piece) {
        next.got += ahead.piecegot[piece];
        if (ahead.piecegot[piece] < sizeofpiece(ahead, piece)) break;
    }
    ahead.readshort = next.got < ahead.block;
    ahead.pieces = 0;
    ahead.offset += next.got;
    if (int errnum = seekstored(ahead.input->source, ahead.offset)) {
        next.ended = true;
        next.failure.kind = readerror::cannotread;
        next.failure.errnum = errnum;
    }
}

void takeblock(matrixinput& input, nextblock& next) {
    takebytes(input, next.bytes, next.front, next.got, next.ended, next.failure);
    next.pending = false;
}
