#include "input/aheadring.hpp"

#include <algorithm>
#include <cstring>


namespace {

constexpr std::size_t blockcount = 4;
constexpr std::size_t blocksize = 1 << 20;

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
        while (block.size < block.bytes.size()) {
            std::size_t got =
                readsource(source, block.bytes.data() + block.size, block.bytes.size() - block.size, block.failure);
            if (got == 0) break;
            block.size += got;
        }
        block.last = block.size < block.bytes.size();
        {
            std::lock_guard<std::mutex> held(ahead.worker.lock);
            ++ahead.ready;
        }
        ahead.filled.notify_one();
        if (block.last) return nullptr;
    }
}

}  // namespace

int startring(aheadring& ahead, bytesource& source) {
    ahead.source = &source;
    ahead.ring.resize(blockcount);
    for (aheadblock& block : ahead.ring) block.bytes.resize(blocksize);
    return startthreads(ahead.worker, 1, fillahead, &ahead);
}

std::size_t takefromring(aheadring& ahead, char* to, std::size_t room, readfailure& failure) {
    std::unique_lock<std::mutex> held(ahead.worker.lock);
    ahead.filled.wait(held, [&] { return ahead.ready > 0; });
    aheadblock& block = ahead.ring[ahead.first];
    held.unlock();
    std::size_t got = std::min(room, block.size - block.taken);
    std::memcpy(to, block.bytes.data() + block.taken, got);
    block.taken += got;
    if (block.taken < block.size) return got;
    if (block.last) {
        // The end stays where it is for every later call.
        if (got == 0) failure = block.failure;
        return got;
    }
    held.lock();
    ahead.first = (ahead.first + 1) % blockcount;
    --ahead.ready;
    held.unlock();
    ahead.worker.wake.notify_one();
    return got > 0 ? got : takefromring(ahead, to, room, failure);
}

void stopring(aheadring& ahead) { stopthreads(ahead.worker); }
