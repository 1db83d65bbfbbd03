// How often the reader took its fast paths. A path that is never taken
// gives the same output, only slower, so these counts are how tests see
// that the paths are taken. Each is added to once per chunk or per record,
// not per value, and nothing prints them.
#pragma once

#include <atomic>
#include <cstdint>

struct fastcounts {
    std::atomic<uint64_t> chunks{0};     // chunks whose tokens were counted, by the stages
    std::atomic<uint64_t> counted{0};    // of them, those with nothing kept, done once their shape was checked
    std::atomic<uint64_t> unread{0};     // of those, the ones sound by their count alone, never read
    std::atomic<uint64_t> regular{0};    // those with kept fields, read in parallel as planned
    std::atomic<uint64_t> streamed{0};   // of them, those read and counted as a stream, by their own threads
    std::atomic<uint64_t> irregular{0};  // chunks the cursor's reader read again, from where the plan failed
    std::atomic<uint64_t> sixdigits{0};  // kept values read as their six digits, by either
    std::atomic<uint64_t> windows{0};    // 64-byte windows values were taken from, by either reader
    std::atomic<uint64_t> skipped{0};    // of them, those whose values were stepped over all at once
    std::atomic<uint64_t> inplace{0};    // blocks decompressed straight into the reader's room
    std::atomic<uint64_t> aligned{0};    // slices of a file read to where each byte keeps its offset in a page
    std::atomic<uint64_t> sent{0};       // stages whose rows the writing thread of its own wrote
    std::atomic<uint64_t> packedinstage{0};  // pieces of a compressed output compressed by a stage's threads
    std::atomic<uint64_t> exactformats{0};   // values formatted by the exact conversion, not by scaling
};

inline fastcounts fastcount;

inline void countfast(std::atomic<uint64_t>& counter, uint64_t count) {
    counter.fetch_add(count, std::memory_order_relaxed);
}

inline void resetfastcounts() {
    for (std::atomic<uint64_t>* counter :
         {&fastcount.chunks, &fastcount.counted, &fastcount.unread, &fastcount.regular, &fastcount.streamed,
          &fastcount.irregular, &fastcount.sixdigits, &fastcount.windows, &fastcount.skipped, &fastcount.inplace,
          &fastcount.aligned, &fastcount.sent, &fastcount.packedinstage, &fastcount.exactformats})
        counter->store(0, std::memory_order_relaxed);
}
