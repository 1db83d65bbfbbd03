#include "input/blockfeed.hpp"

#include "common/fastcounts.hpp"

#include <algorithm>
#include <cstring>

namespace {

// Makes room in the next block's buffer for a block after its front; sized
// exactly, where resize would double it.
void makeroom(blockfeed& feed) {
    nextblock& next = feed.next;
    if (next.bytes.size() < next.front + feed.block + spareroom)
        bytebuffer(blockbuffersize(next.front, feed.block)).swap(next.bytes);
}

// Reads the next block, after the room its front leaves for what the region
// before leaves over.
void readnext(blockfeed& feed) {
    nextblock& next = feed.next;
    matrixinput& input = *feed.input;
    // The thread reading ahead hands over its block as it is: no second copy.
    if (input.ahead) {
        takeblockfromring(*input.ahead, next.bytes, next.front, next.got, next.ended, next.failure);
        return;
    }
    makeroom(feed);
    next.got = 0;
    next.ended = false;
    next.failure = {};
    while (next.got < feed.block) {
        std::size_t got = readinput(input, next.bytes.data() + next.front + next.got, feed.block - next.got,
                                    next.failure);
        if (got == 0) {
            next.ended = true;
            break;
        }
        next.got += got;
    }
}

std::size_t sizeofslice(const blockfeed& feed, std::size_t slice) {
    return std::min(feed.slicesize, feed.block - slice * feed.slicesize);
}

}  // namespace

void startfeed(blockfeed& feed, matrixinput& input, std::size_t block, std::size_t slicesize) {
    feed.input = &input;
    feed.block = block;
    feed.slicesize = slicesize;
    feed.atoffsets = !input.ahead && readsatoffsets(input.source);
}

void startread(blockfeed& feed, std::size_t left) {
    feed.next.front = left + frontroom;
    feed.readwanted = true;
    feed.next.ready = true;
}

void readblock(blockfeed& feed) { readnext(feed); }

void startslices(blockfeed& feed, std::size_t left) {
    if (feed.readshort || nextoffset(feed.input->source, feed.offset) != 0) return;
    // The copies from the page cache are fastest, several times so, when the
    // bytes keep their place in a page: the front may grow by a page less one.
    constexpr std::size_t page = 4096;
    feed.next.front = left + frontroom + page;
    makeroom(feed);
    auto place = reinterpret_cast<std::uintptr_t>(feed.next.bytes.data() + left + frontroom);
    feed.next.front = left + frontroom + (feed.offset - place) % page;
    feed.slices = (feed.block + feed.slicesize - 1) / feed.slicesize;
    feed.slicegot.assign(feed.slices, 0);
    feed.next.ready = true;
}

// A slice that fails or meets the file's end reads short; the sequential
// reader then reads on from there and meets what stopped it.
void readslice(blockfeed& feed, std::size_t slice) {
    std::size_t from = slice * feed.slicesize;
    char* to = feed.next.bytes.data() + feed.next.front + from;
    readstoredat(feed.input->source, to, sizeofslice(feed, slice), feed.offset + from, feed.slicegot[slice]);
    constexpr std::size_t page = 4096;
    if ((reinterpret_cast<std::uintptr_t>(to) - (feed.offset + from)) % page == 0) countfast(fastcount.aligned, 1);
}

void finishslices(blockfeed& feed) {
    nextblock& next = feed.next;
    next.got = 0;
    next.ended = false;
    next.failure = {};
    for (std::size_t slice = 0; slice < feed.slices; ++slice) {
        next.got += feed.slicegot[slice];
        if (feed.slicegot[slice] < sizeofslice(feed, slice)) break;
    }
    feed.readshort = next.got < feed.block;
    feed.slices = 0;
    feed.offset += next.got;
    if (int errnum = seekstored(feed.input->source, feed.offset)) {
        next.ended = true;
        next.failure.kind = readerror::cannotread;
        next.failure.errnum = errnum;
    }
}

void takeblock(matrixinput& input, nextblock& next) {
    takebytes(input, next.bytes, next.front, next.got, next.ended, next.failure);
    next.ready = false;
}
