// The bytes of an output that has nowhere to take them until the run is sure
// of them (a device, a FIFO, a descriptor of the process, a file beside
// which no temporary one can be made): held in memory up to a few megabytes,
// and past that in a scratch file in /tmp, unlinked from the start, that
// only this process can reach; where no scratch file can be had, in memory.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "common/refusable.hpp"

struct heldtext {
    std::vector<refusablearray<char>> blocks;  // in memory, all full but the last
    std::size_t inmemory = 0;  // bytes in the blocks
    uint64_t size = 0;         // bytes held in all, the scratch file's first
    int scratch = -1;          // the scratch file, once the text went there
    bool noscratch = false;    // none could be had: the text stays in memory
    bool outofmemory = false;    // a block could not be had: the text is lost
    bool scratchfailed = false;  // writing the scratch file failed (a full /tmp, say)
};

// The folder of the scratch files: /tmp, whatever the environment says.
constexpr const char* scratchfolder = "/tmp";

// Holds more bytes; 0 or the system's error number: ENOMEM, with outofmemory
// set, when memory ran out, or the scratch file's error, with scratchfailed set.
int holdtext(heldtext& held, const char* bytes, std::size_t size);

// Hands all the bytes held to `take`, in order, a block at a time; 0 or the
// first error number it returns or the system's, with outofmemory or
// scratchfailed set as for holdtext when the scratch file could not be read back.
int passheldtext(heldtext& held, int (*take)(void* taker, const char* bytes, std::size_t size), void* taker);

// Writes all the bytes held to `fd`, in order, as passheldtext hands them on.
int writeheldtext(heldtext& held, int fd);

// Lets go of the bytes and closes the scratch file.
void dropheldtext(heldtext& held);
