#include "reader/chunkcount.hpp"

#include <bit>

#include "numbers/valuewindow.hpp"
#include "numbers/whitespace.hpp"

namespace {

template <bool wide>
[[gnu::always_inline]] inline spaceclasses spacesat(const char* text) {
#if defined(SUBMATRIX_WIDE)
    if constexpr (wide) return classifyspaceavx2(text);
#endif
    return classifyspace(text);
}

// Built twice, as the reader's loops are: as the build targets, and with
// AVX2, POPCNT and BMI. The windows follow each other at a fixed stride, so
// that no load waits for what the window before found.
template <bool wide>
[[gnu::always_inline]] inline void countchunkwith(const char* text, std::size_t regionbegin, std::size_t regionend,
                                                  std::size_t begin, std::size_t end, chunkcount& count) {
    count = {};
    count.begin = begin;
    count.end = end;
    // A window's bit 0 starts a token where the byte before it is white space.
    uint64_t spacebefore = begin == regionbegin || isspacebyte(text[begin - 1]) ? 1 : 0;
    std::size_t tokens = 0, last = end;
    int64_t lines = 0, lastlines = 0;
    for (std::size_t at = begin; at < end; at += windowsize) {
        spaceclasses classes = spacesat<wide>(text + at);
        uint64_t space = classes.space;
        if (regionend - at < windowsize) space |= ~uint64_t{0} << (regionend - at);
        uint64_t inchunk = end - at < windowsize ? (uint64_t{1} << (end - at)) - 1 : ~uint64_t{0};
        uint64_t starts = ~space & (space << 1 | spacebefore) & inchunk;
        uint64_t newline = classes.newline & inchunk;
        if (starts != 0) {
            auto lastbit = static_cast<unsigned>(63 - std::countl_zero(starts));
            if (tokens == 0) {
                auto firstbit = static_cast<unsigned>(std::countr_zero(starts));
                count.first = at + firstbit;
                count.firstlines = lines + std::popcount(newline & ((uint64_t{1} << firstbit) - 1));
            }
            last = at + lastbit;
            lastlines = lines + std::popcount(newline & ((uint64_t{1} << lastbit) - 1));
            tokens += static_cast<std::size_t>(std::popcount(starts));
        }
        lines += std::popcount(newline);
        spacebefore = space >> 63;
    }
    count.tokens = tokens;
    count.lines = lines;
    count.lastlines = lastlines;
    if (tokens > 0) {
        while (last < regionend && !isspacebyte(text[last])) ++last;
        count.lastend = last;
    } else {
        count.lastend = begin;
    }
}

void countchunkbase(const char* text, std::size_t regionbegin, std::size_t regionend, std::size_t begin,
                    std::size_t end, chunkcount& count) {
    countchunkwith<false>(text, regionbegin, regionend, begin, end, count);
}

#if defined(SUBMATRIX_WIDE)
SUBMATRIX_WIDETARGET void countchunkwide(const char* text, std::size_t regionbegin, std::size_t regionend,
                                         std::size_t begin, std::size_t end, chunkcount& count) {
    countchunkwith<true>(text, regionbegin, regionend, begin, end, count);
}
#endif

}  // namespace

void countchunk(const char* text, std::size_t regionbegin, std::size_t regionend, std::size_t begin,
                std::size_t end, chunkcount& count) {
#if defined(SUBMATRIX_WIDE)
    if (widewindows()) return countchunkwide(text, regionbegin, regionend, begin, end, count);
#endif
    countchunkbase(text, regionbegin, regionend, begin, end, count);
}
