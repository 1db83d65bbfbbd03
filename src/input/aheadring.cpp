#include "input/aheadring.hpp"

#include <sys/eventfd.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <utility>

namespace {

constexpr std::size_t blockcount = 2;

// Fills free blocks until the input ends or fails, or the reader goes away.
void* fillahead(void* arg) {
    aheadring& ahead = *static_cast<aheadring*>(arg);
    bytesource& source = *ahead.source;
    for (std::size_t next = 0;; next = (next + 1) % blockcount) {
        {
            std::unique_lock<std::mutex> held(ahead.worker.lock);
            ahead.worker.wake.wait(held, [&] { return ahead.worker.stopping || ahead.ready < blockcount; });
            if (ahead.worker.stopping) return nullptr;
        }
        // The block is the worker's alone until it is counted as ready.
        aheadblock& block = ahead.ring[next];
        block.size = block.taken = 0;
        block.failure = {};
        char* bytes = block.bytes.data() + ahead.front;
        while (block.size < ahead.blocksize) {
            std::size_t got = readsource(source, bytes + block.size, ahead.blocksize - block.size, block.failure);
            if (got == 0) break;
            block.size += got;
        }
        block.last = block.size < ahead.blocksize;
        {
            std::lock_guard<std::mutex> held(ahead.worker.lock);
            ++ahead.ready;
        }
        ahead.filled.notify_one();
        if (block.last) return nullptr;
    }
}

// The block the reader takes next, once it is filled.
aheadblock& nextblock(aheadring& ahead) {
    std::unique_lock<std::mutex> held(ahead.worker.lock);
    ahead.filled.wait(held, [&] { return ahead.ready > 0; });
    return ahead.ring[ahead.first];
}

// The reader is done with the block: the worker may fill it again.
void letgo(aheadring& ahead) {
    {
        std::lock_guard<std::mutex> held(ahead.worker.lock);
        ahead.first = (ahead.first + 1) % blockcount;
        --ahead.ready;
    }
    ahead.worker.wake.notify_one();
}

}  // namespace

int startring(aheadring& ahead, bytesource& source, std::size_t blocksize, std::size_t front) {
    ahead.source = &source;
    // What stops a read that waits for a pipe's writer.
    ahead.stop = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (ahead.stop < 0) return errno;
    source.stopfd = ahead.stop;
    ahead.blocksize = blocksize;
    ahead.front = front;
    ahead.ring.resize(blockcount);
    for (aheadblock& block : ahead.ring) block.bytes.resize(front + blocksize + padding);
    return startthreads(ahead.worker, 1, fillahead, &ahead);
}

std::size_t takefromring(aheadring& ahead, char* to, std::size_t room, readfailure& failure) {
    aheadblock& block = nextblock(ahead);
    std::size_t got = std::min(room, block.size - block.taken);
    std::memcpy(to, block.bytes.data() + ahead.front + block.taken, got);
    block.taken += got;
    if (block.taken < block.size) return got;
    if (block.last) {
        // The end stays where it is for every later call.
        if (got == 0) failure = block.failure;
        return got;
    }
    letgo(ahead);
    return got > 0 ? got : takefromring(ahead, to, room, failure);
}

void takeblockfromring(aheadring& ahead, bytebuffer& bytes, std::size_t& front, std::size_t& got, bool& ended,
                       readfailure& failure) {
    aheadblock& block = nextblock(ahead);
    front = ahead.front;
    got = block.size - block.taken;
    ended = block.last;
    failure = block.last ? block.failure : readfailure{};
    if (block.taken == 0) {
        bytes.swap(block.bytes);
        // The buffer given back holds the next block the worker fills.
        if (block.bytes.size() < front + ahead.blocksize + padding) block.bytes.resize(front + ahead.blocksize + padding);
    } else {
        if (bytes.size() < front + got + padding) bytes.resize(front + got + padding);
        std::memcpy(bytes.data() + front, block.bytes.data() + front + block.taken, got);
    }
    block.taken = block.size;
    // The end stays where it is: the last block is never let go.
    if (!block.last) letgo(ahead);
}

void stopring(aheadring& ahead) {
    if (ahead.stop >= 0) {
        // An eventfd always takes a count this small.
        uint64_t one = 1;
        [[maybe_unused]] ssize_t written = ::write(ahead.stop, &one, sizeof one);
    }
    stopthreads(ahead.worker);
    if (ahead.stop >= 0) {
        ahead.source->stopfd = -1;
        ::close(ahead.stop);
        ahead.stop = -1;
    }
}
