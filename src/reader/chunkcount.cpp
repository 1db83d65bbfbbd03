#include "reader/chunkcount.hpp"

#include <bit>

#include "numbers/valuewindow.hpp"
#include "numbers/whitespace.hpp"

namespace {

[[gnu::always_inline]] inline uint64_t below(std::size_t bits) {
    return bits >= windowsize ? ~uint64_t{0} : (uint64_t{1} << bits) - 1;
}

// The number bytes of the window at `at`, none past the region's end.
template <bool wide>
[[gnu::always_inline]] inline numberbits numbersat(const char* text, std::size_t at, std::size_t regionend) {
    byteclasses classes = classifywindow<wide>(text + at);
    uint64_t inside = below(regionend - at);
    return {classes.number & inside, classes.digit & inside, classes.point & inside, classes.exponent & inside,
            classes.sign & inside};
}

// Keeps the odd tokens that `marks` fall in, of the window at `at` whose
// chunk's tokens before it are `tokensbefore` and whose tokens starting in
// the chunk start at `starts`. Seldom called: a chunk of a table that keeps
// few rows holds a few names and identifiers between many values.
[[gnu::noinline]] void keepodd(const char* text, std::size_t regionbegin, std::size_t regionend, std::size_t at,
                               uint64_t marks, uint64_t starts, std::size_t tokensbefore, chunkcount& count) {
    while (marks != 0) {
        std::size_t mark = at + static_cast<std::size_t>(std::countr_zero(marks));
        std::size_t start = mark;
        while (start > regionbegin && !isspacebyte(text[start - 1])) --start;
        std::size_t after = mark;
        while (after < regionend && !isspacebyte(text[after])) ++after;
        marks &= after - at >= windowsize ? 0 : ~below(after - at);
        // A long token is marked again in each window it runs into.
        std::size_t kept = count.odds < oddroom ? count.odds : oddroom;
        if (kept > 0 && count.odd[kept - 1].start == start) continue;
        oddtoken odd;
        odd.start = start;
        odd.ordinal = start >= at ? tokensbefore + static_cast<std::size_t>(std::popcount(starts & below(start - at)))
                                  : tokensbefore - 1;
        if (odd.ordinal > 0) {
            std::size_t before = start;
            while (before > regionbegin && isspacebyte(text[before - 1])) --before;
            while (before > regionbegin && !isspacebyte(text[before - 1])) --before;
            odd.before = before;
        }
        if (count.odds < oddroom) count.odd[count.odds] = odd;
        ++count.odds;
    }
}

// Built twice, as the reader's loops are: as the build targets, and with
// AVX2, POPCNT and BMI. The windows follow each other at a fixed stride, so
// that no load waits for what the window before found; what the shape check
// needs of the window after is that one's classes, taken one window ahead.
template <bool wide, bool check>
[[gnu::always_inline]] inline void countchunkwith(const char* text, std::size_t regionbegin, std::size_t regionend,
                                                  std::size_t begin, std::size_t end, chunkcount& count) {
    count.begin = begin;
    count.end = end;
    count.tokens = count.first = count.laststart = count.lastend = 0;
    count.lines = count.firstlines = count.lastlines = 0;
    count.checked = check;
    count.odds = 0;
    // A window's bit 0 starts a token where the byte before it is white space.
    uint64_t spacebefore = begin == regionbegin || isspacebyte(text[begin - 1]) ? 1 : 0;
    std::size_t tokens = 0, last = end;
    int64_t lines = 0, lastlines = 0;
    numberbits numbers{};
    if constexpr (check) numbers = numbersat<wide>(text, begin, regionend);
    numberseam seam;
    uint64_t tokenbefore = spacebefore ? 0 : ~uint64_t{0};
    // The shape check looks at the tokens that start in the chunk: from the
    // first, after one the chunk before holds, to the end of the last, which
    // may run on past the chunk.
    std::size_t from = begin, through = end;
    if (check && spacebefore == 0)
        while (from < end && !isspacebyte(text[from])) ++from;
    if (check && from < end && !isspacebyte(text[end - 1]))
        while (through < regionend && !isspacebyte(text[through])) ++through;
    for (std::size_t at = begin; at < through; at += windowsize) {
        spaceclasses classes = classifyspacewindow<wide>(text + at);
        uint64_t space = classes.space;
        if (regionend - at < windowsize) space |= ~uint64_t{0} << (regionend - at);
        uint64_t inchunk = at >= end ? 0 : below(end - at);
        uint64_t token = ~space;
        uint64_t starts = token & ~before1(token, tokenbefore) & inchunk;
        uint64_t newline = classes.newline & inchunk;
        if constexpr (check) {
            numberbits later = at + windowsize < regionend ? numbersat<wide>(text, at + windowsize, regionend)
                                                           : numberbits{};
            uint64_t earlierdigit = seam.earlier.digit;
            numbermarks marks = marksacross(numbers, later, seam);
            uint64_t odd = marks.misplaced | longexponents(numbers.digit, earlierdigit, marks.afterexponent) |
                           (token & ~numbers.runs);
            // A window that a token covers whole: the token may have too many
            // digits for the shape to tell it is finite.
            if (space == 0) odd |= 1;
            odd &= token;
            if (at < from) odd &= ~below(from - at);
            if (through - at < windowsize) odd &= below(through - at);
            if (odd != 0) keepodd(text, regionbegin, regionend, at, odd, starts, tokens, count);
            numbers = later;
        }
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
        tokenbefore = token;
    }
    count.tokens = tokens;
    count.lines = lines;
    count.lastlines = lastlines;
    if (tokens > 0) {
        count.laststart = last;
        while (last < regionend && !isspacebyte(text[last])) ++last;
        count.lastend = last;
    } else {
        count.lastend = begin;
    }
}

template <bool wide>
[[gnu::always_inline]] inline void countchunkas(const char* text, std::size_t regionbegin, std::size_t regionend,
                                                std::size_t begin, std::size_t end, bool check, chunkcount& count) {
    if (check)
        countchunkwith<wide, true>(text, regionbegin, regionend, begin, end, count);
    else
        countchunkwith<wide, false>(text, regionbegin, regionend, begin, end, count);
}

// Flattened: the classes of each window and the marks of its numbers are
// built into the loop, whatever the inliner would make of them.
[[gnu::flatten]] void countchunkbase(const char* text, std::size_t regionbegin, std::size_t regionend, std::size_t begin,
                    std::size_t end, bool check, chunkcount& count) {
    countchunkas<false>(text, regionbegin, regionend, begin, end, check, count);
}

#if defined(SUBMATRIX_WIDE)
[[gnu::flatten]] SUBMATRIX_WIDETARGET void countchunkwide(const char* text, std::size_t regionbegin, std::size_t regionend,
                                         std::size_t begin, std::size_t end, bool check, chunkcount& count) {
    countchunkas<true>(text, regionbegin, regionend, begin, end, check, count);
}
#endif

}  // namespace

void countchunk(const char* text, std::size_t regionbegin, std::size_t regionend, std::size_t begin,
                std::size_t end, bool check, chunkcount& count) {
#if defined(SUBMATRIX_WIDE)
    if (widewindows()) return countchunkwide(text, regionbegin, regionend, begin, end, check, count);
#endif
    countchunkbase(text, regionbegin, regionend, begin, end, check, count);
}
