// How often the reader took its fast paths. A path that is never taken
// gives the same output, only slower, so these counts are how tests see
// that the paths are taken. Each is added to once per chunk or per record,
// not per value, and nothing prints them.
#pragma once

#include <atomic>
#include <cstdint>

struct fastcounts {
    std::atomic<uint64_t> planned{0};  // chunks of tokens the plan looked at
    std::atomic<uint64_t> trusted{0};  // of them, those whose tokens are each one field
    std::atomic<uint64_t> bulk{0};     // values converted from trusted chunks
    std::atomic<uint64_t> sixdigits{0};  // kept values read as their six digits, by either
    std::atomic<uint64_t> windows{0};  // 64-byte windows the sequential reader took values from
};

inline fastcounts fastcount;

inline void countfast(std::atomic<uint64_t>& counter, uint64_t count) {
    counter.fetch_add(count, std::memory_order_relaxed);
}

inline void resetfastcounts() {
    for (std::atomic<uint64_t>* counter : {&fastcount.planned, &fastcount.trusted, &fastcount.bulk, &fastcount.sixdigits,
                                            &fastcount.windows})
        counter->store(0, std::memory_order_relaxed);
}
