#include "output/heldtext.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <string>

#include "common/writeall.hpp"

namespace {

constexpr std::size_t heldblock = std::size_t{1} << 20;
// Past this, the text goes to the scratch file.
constexpr std::size_t mostinmemory = 4 * heldblock;

int nomemory(heldtext& held) {
    held.outofmemory = true;
    return ENOMEM;
}

// An unlinked file in /tmp that only this process holds, mode 0600: made so
// by O_TMPFILE, or else by mkstemp and unlink at once. -1 when none can be had.
int openscratch() {
    int fd = ::open(scratchfolder, O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
    if (fd >= 0) return fd;
    std::string name = std::string(scratchfolder) + "/submatrix.XXXXXX";
    fd = ::mkostemp(name.data(), O_CLOEXEC);
    if (fd >= 0) ::unlink(name.c_str());
    return fd;
}

// The blocks held in memory go to the scratch file, and are let go.
int spill(heldtext& held) {
    for (std::size_t block = 0; block < held.blocks.size(); ++block) {
        std::size_t size = std::min(heldblock, held.inmemory - block * heldblock);
        if (int errnum = writeall(held.scratch, held.blocks[block].get(), size)) {
            held.scratchfailed = true;
            return errnum;
        }
    }
    held.blocks.clear();
    held.inmemory = 0;
    return 0;
}

int holdinmemory(heldtext& held, const char*& bytes, std::size_t& size) {
    while (size > 0) {
        std::size_t used = held.inmemory % heldblock;
        if (used == 0 && held.inmemory / heldblock == held.blocks.size()) {
            refusablearray<char> block = tryarray<char>(heldblock);
            if (!block) return nomemory(held);
            held.blocks.push_back(std::move(block));
        }
        std::size_t part = std::min(size, heldblock - used);
        std::memcpy(held.blocks.back().get() + used, bytes, part);
        held.inmemory += part;
        held.size += part;
        bytes += part;
        size -= part;
        // A full block, with a scratch file there: it goes there.
        if (held.scratch >= 0 && held.inmemory == heldblock) {
            if (int errnum = spill(held)) return errnum;
        }
    }
    return 0;
}

}  // namespace

int holdtext(heldtext& held, const char* bytes, std::size_t size) {
    if (held.scratch < 0 && !held.noscratch && held.inmemory + size > mostinmemory) {
        held.scratch = openscratch();
        held.noscratch = held.scratch < 0;
        if (held.scratch >= 0) {
            if (int errnum = spill(held)) return errnum;
        }
    }
    return holdinmemory(held, bytes, size);
}

int passheldtext(heldtext& held, int (*take)(void* taker, const char* bytes, std::size_t size), void* taker) {
    if (held.scratch >= 0) {
        // What the scratch file holds comes first, read back in blocks.
        refusablearray<char> block = tryarray<char>(heldblock);
        if (!block) return nomemory(held);
        uint64_t written = held.size - held.inmemory;
        for (uint64_t at = 0; at < written;) {
            ssize_t got = ::pread(held.scratch, block.get(), heldblock, static_cast<off_t>(at));
            if (got < 0 && errno == EINTR) continue;
            if (got <= 0) {
                held.scratchfailed = true;
                return got < 0 ? errno : EIO;
            }
            if (int errnum = take(taker, block.get(), static_cast<std::size_t>(got))) return errnum;
            at += static_cast<uint64_t>(got);
        }
    }
    for (std::size_t block = 0; block < held.blocks.size(); ++block) {
        std::size_t size = std::min(heldblock, held.inmemory - block * heldblock);
        if (int errnum = take(taker, held.blocks[block].get(), size)) return errnum;
        held.blocks[block].reset();
    }
    return 0;
}

namespace {

int writetofd(void* fd, const char* bytes, std::size_t size) { return writeall(*static_cast<int*>(fd), bytes, size); }

}  // namespace

int writeheldtext(heldtext& held, int fd) { return passheldtext(held, writetofd, &fd); }

void dropheldtext(heldtext& held) {
    held.blocks.clear();
    held.inmemory = 0;
    if (held.scratch >= 0) ::close(held.scratch);
    held.scratch = -1;
}
