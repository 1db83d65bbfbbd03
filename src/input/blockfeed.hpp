// The block after the region being read, read while the region is, by the
// stage's own threads: from a plain file at offsets, a slice each; from the
// read-ahead of a pipe or a decompressor by one of them. What the region
// leaves of the cursor's buffer goes in front of it when it is taken.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "input/matrixinput.hpp"
#include "common/readfailure.hpp"

// The bytes of the next block.
struct nextblock {
    bytebuffer bytes;
    std::size_t front = 0;  // where the bytes read start
    std::size_t got = 0;
    bool ended = false;     // the source gave nothing more
    bool ready = false;     // read and not yet taken
    readfailure failure;
};

struct blockfeed {
    matrixinput* input = nullptr;
    std::size_t block = 0;
    std::size_t slicesize = 0;
    nextblock next;

    // A plain file is read by the workers themselves, at offsets, a slice
    // each once the chunks of the scan are taken: a thread copies from the
    // page cache at a few GB/s, where several copy as fast as they scan.
    bool atoffsets = false;
    uint64_t offset = 0;                // of the block in the file
    std::size_t slices = 0;             // of the block, read in this stage
    bool readshort = false;             // a block came short: the cursor reads the rest
    std::vector<std::size_t> slicegot;  // bytes each slice holds

    // Otherwise one thread of the stage reads the block whole; the stage's
    // items are counted from this, so it changes only between stages.
    bool readwanted = false;
};

// Readies the reading of blocks of `block` bytes of the input, in slices of
// `slicesize` from a plain file.
void startfeed(blockfeed& feed, matrixinput& input, std::size_t block, std::size_t slicesize);

// Asks the next stage to read the next block, after room for the `left`
// bytes the cursor's buffer still holds then; only that stage's reading
// touches the source until the block is taken.
void startread(blockfeed& feed, std::size_t left);
// Reads the block asked for; the stage's one item for it.
void readblock(blockfeed& feed);

// The same for the slices of a plain file, which the next stage reads;
// where the file cannot tell its offset, nothing is read and the cursor
// reads on by itself.
void startslices(blockfeed& feed, std::size_t left);
void readslice(blockfeed& feed, std::size_t slice);
// The block holds the slices up to the first that read short.
void finishslices(blockfeed& feed);

// Puts the block read ahead after what the buffer holds from the cursor on.
void takeblock(matrixinput& input, nextblock& next);
