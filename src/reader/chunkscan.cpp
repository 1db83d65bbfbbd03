#include "reader/chunkscan.hpp"

#include <bit>

#if defined(__x86_64__)
#include <immintrin.h>
#endif

#include "numbers/valuewindow.hpp"
#include "numbers/whitespace.hpp"

namespace {

// A window's number classes, with white space of every kind and line feeds.
struct windowclasses {
    byteclasses numbers;
    uint64_t space;
    uint64_t newline;
};

#if defined(__SSE2__)
template <bool wide>
[[gnu::always_inline]] inline windowclasses classifywindow(const char* text) {
#if defined(SUBMATRIX_WIDE)
    windowclasses classes{wide ? classifyavx2(text) : classify(text), 0, 0};
#else
    windowclasses classes{classify(text), 0, 0};
#endif
    __m128i part[4], line[4], feed[4];
    for (int k = 0; k < 4; ++k) {
        part[k] = _mm_loadu_si128(reinterpret_cast<const __m128i*>(text + 16 * k));
        // \n \v \f \r are 10 to 13: moved to the bottom of the signed range, one comparison.
        feed[k] = _mm_cmplt_epi8(_mm_add_epi8(part[k], _mm_set1_epi8(0x80 - 10)), _mm_set1_epi8(-128 + 4));
        line[k] = bytesequal(part[k], '\n');
    }
    classes.space = classes.numbers.blank | bytemask(feed[0], feed[1], feed[2], feed[3]);
    classes.newline = bytemask(line[0], line[1], line[2], line[3]);
    return classes;
}
#else
template <bool wide>
windowclasses classifywindow(const char* text) {
    windowclasses classes{classifybytes(text), 0, 0};
    for (uint32_t k = 0; k < windowsize; ++k) {
        classes.space |= uint64_t{isspacebyte(text[k])} << k;
        classes.newline |= uint64_t{text[k] == '\n'} << k;
    }
    return classes;
}
#endif

[[gnu::always_inline]] inline int64_t linesin(uint64_t newline) { return newline == 0 ? 0 : std::popcount(newline); }

enum class tokenkind { integer, decimal, other };

// The kind of a token of any length, byte by byte by the shape rules of
// numbershape.hpp, and whether only converting it tells that it is in range.
tokenkind classifylong(const char* token, std::size_t length, bool& check) {
    numbershape shape = measurenumber(token, length, true);
    if (shape.length != length || !wholedouble(shape.part)) return tokenkind::other;
    if (shape.part == numberpart::integer) {
        check = integerneedscheck(shape);
        return tokenkind::integer;
    }
    check = doubleneedscheck(shape);
    return tokenkind::decimal;
}

// The tokens found so far, held apart from the chunkscan while it is written:
// neighbouring chunks' records are written by other threads.
struct tokenlist {
    std::size_t count = 0;
    uint32_t* marks = nullptr;
    uint64_t* integers = nullptr;
};

[[gnu::always_inline]] inline void addtoken(chunkscan& scan, tokenlist& list, std::size_t start, bool integer, bool other, bool check) {
    std::size_t token = list.count++;
    if (token % markevery == 0) list.marks[token / markevery] = static_cast<uint32_t>(start - scan.begin);
    list.integers[token / 64] |= uint64_t{integer} << (token % 64);
    if (other) [[unlikely]] scan.others.push_back(static_cast<uint32_t>(token));
    if (check) [[unlikely]] scan.checks.push_back(static_cast<uint32_t>(token));
}

// The byte after each token of `tokens` that holds a bit of `marks`: adding
// a bit to a run of ones carries to the end of the run and past it.
[[gnu::always_inline]] inline uint64_t carried(uint64_t tokens, uint64_t marks) {
    return (tokens + (marks & tokens)) & ~tokens;
}

#if defined(SUBMATRIX_WIDE)
SUBMATRIX_WIDETARGET inline uint64_t packwide(uint64_t value, uint64_t mask) { return _pext_u64(value, mask); }
#endif

#if defined(SUBMATRIX_WIDE)
SUBMATRIX_WIDETARGET inline uint64_t depositwide(uint64_t value, uint64_t mask) { return _pdep_u64(value, mask); }
#endif

// Where the set bit `rank` (from 0) of `bits` is.
template <bool wide>
[[gnu::always_inline]] inline uint32_t nthbit(uint64_t bits, std::size_t rank) {
#if defined(SUBMATRIX_WIDE)
    if constexpr (wide) return static_cast<uint32_t>(std::countr_zero(depositwide(uint64_t{1} << rank, bits)));
#endif
    for (; rank > 0; --rank) bits &= bits - 1;
    return static_cast<uint32_t>(std::countr_zero(bits));
}

// The bits of `value` at the places of `mask`, packed at the bottom.
template <bool wide>
[[gnu::always_inline]] inline uint64_t packbits(uint64_t value, uint64_t mask) {
#if defined(SUBMATRIX_WIDE)
    if constexpr (wide) return packwide(value, mask);
#endif
    uint64_t packed = 0;
    for (uint64_t bit = 1; mask != 0; mask &= mask - 1, bit <<= 1)
        if (value & mask & -mask) packed |= bit;
    return packed;
}

// Adds the tokens that start at `starts` of the window at `at`, whose bytes
// are `tokens`, all at once: their starts, a bit each for the integers, and
// the rare ones that are neither kind or need their range checked.
template <bool wide>
[[gnu::always_inline]] inline void addwindow(chunkscan& scan, tokenlist& list, std::size_t at, uint64_t starts,
                                             uint64_t tokens, const tokenmasks& masks) {
    auto count = static_cast<std::size_t>(std::popcount(starts));
    std::size_t due = (list.count + markevery - 1) / markevery * markevery;
    if (due < list.count + count)
        list.marks[due / markevery] = static_cast<uint32_t>(at - scan.begin) + nthbit<wide>(starts, due - list.count);
    uint64_t after = (tokens & ~(tokens >> 1)) << 1;
    uint64_t notinteger = carried(tokens, masks.notinteger);
    uint64_t notdecimal = carried(tokens, masks.notdecimal);
    uint64_t longer = carried(tokens, masks.longinteger);
    uint64_t exponent = carried(tokens, masks.longexponent);
    uint64_t others = notinteger & notdecimal;
    uint64_t checks = (after & ~notinteger & longer) | (notinteger & ~notdecimal & exponent);
    uint64_t integers = packbits<wide>(~notinteger, after);
    std::size_t word = list.count / 64, shift = list.count % 64;
    list.integers[word] |= integers << shift;
    if (shift + count > 64) list.integers[word + 1] |= integers >> (64 - shift);
    for (uint64_t rare = others | checks; rare != 0; rare &= rare - 1) [[unlikely]] {
        uint64_t bit = rare & -rare;
        auto token = static_cast<uint32_t>(list.count + static_cast<std::size_t>(std::popcount(after & (bit - 1))));
        if (others & bit) scan.others.push_back(token);
        if (checks & bit) scan.checks.push_back(token);
    }
    list.count += count;
}

// Built twice, as the reader's row loops are: as the build targets, and with
// AVX2, POPCNT and BMI.
template <bool wide>
[[gnu::always_inline]] inline void scanchunkwith(const char* text, std::size_t regionbegin, std::size_t regionend,
                                                 std::size_t begin, std::size_t end, chunkscan& scan) {
    scan.begin = begin;
    scan.end = end;
    scan.tokens = 0;
    scan.others.clear();
    scan.checks.clear();
    scan.lines = scan.firstlines = scan.lastlines = 0;
    scan.lastend = begin;
    // A token takes a byte and the white space after it.
    scan.integers.assign((end - begin) / 128 + 2, 0);
    scan.marks.resize((end - begin) / (2 * markevery) + 2);
    tokenlist list{0, scan.marks.data(), scan.integers.data()};
    std::size_t lastend = begin;
    int64_t firstlines = 0, lastlines = 0;
    std::size_t at = begin;
    if (begin > regionbegin && !isspacebyte(text[begin - 1]))
        while (at < regionend && !isspacebyte(text[at])) ++at;
    int64_t lines = 0;
    uint64_t spacebefore = 1;
    while (at < end) {
        windowclasses classes = classifywindow<wide>(text + at);
        uint64_t space = classes.space;
        if (regionend - at < windowsize) space |= ~uint64_t{0} << (regionend - at);
        uint64_t inchunk = end - at < windowsize ? (uint64_t{1} << (end - at)) - 1 : ~uint64_t{0};
        uint64_t starts = ~space & (space << 1 | spacebefore) & inchunk;
        std::size_t next = at + windowsize;
        uint64_t newline = classes.newline & inchunk;
        if (starts != 0) {
            auto last = static_cast<uint32_t>(63 - std::countl_zero(starts));
            if ((space >> last) == 0) {
                // The last token runs on past the window: the next window starts
                // with it, unless it fills this one from its first byte.
                if (last == 0 && spacebefore != 0) {
                    std::size_t tokenend = at + windowsize;
                    while (tokenend < regionend && !isspacebyte(text[tokenend])) ++tokenend;
                    if (list.count == 0) firstlines = lines;
                    lastlines = lines;
                    bool check = false;
                    tokenkind kind = classifylong(text + at, tokenend - at, check);
                    addtoken(scan, list, at, kind == tokenkind::integer, kind == tokenkind::other, check);
                    lastend = tokenend;
                    at = tokenend;
                    spacebefore = 1;
                    continue;
                }
                starts &= ~(uint64_t{1} << last);
                newline &= (uint64_t{1} << last) - 1;
                next = at + last;
            }
        }
        if (starts != 0) {
            uint64_t before = (starts & -starts) - 1;
            if (list.count == 0) firstlines = lines + linesin(newline & before);
            uint64_t last = uint64_t{1} << (63 - std::countl_zero(starts));
            lastlines = lines + linesin(newline & (last - 1));
        }
        if (starts != 0) {
            // The tokens end inside the window: the last that would not was left for the next.
            auto lastbit = static_cast<uint32_t>(63 - std::countl_zero(starts));
            auto endbit = static_cast<uint32_t>(std::countr_zero(space & (~uint64_t{0} << lastbit)));
            uint64_t tokens = ~space & ((uint64_t{1} << endbit) - 1);
            addwindow<wide>(scan, list, at, starts, tokens, classifytokens(classes.numbers, space, starts));
            lastend = at + endbit;
        }
        lines += linesin(newline);
        spacebefore = next == at + windowsize ? space >> 63 : 1;
        at = next;
    }
    scan.tokens = list.count;
    scan.lines = lines;
    scan.firstlines = firstlines;
    scan.lastlines = lastlines;
    scan.lastend = lastend;
}

void scanchunkbase(const char* text, std::size_t regionbegin, std::size_t regionend, std::size_t begin,
                   std::size_t end, chunkscan& scan) {
    scanchunkwith<false>(text, regionbegin, regionend, begin, end, scan);
}

#if defined(SUBMATRIX_WIDE)
SUBMATRIX_WIDETARGET void scanchunkwide(const char* text, std::size_t regionbegin, std::size_t regionend,
                                        std::size_t begin, std::size_t end, chunkscan& scan) {
    scanchunkwith<true>(text, regionbegin, regionend, begin, end, scan);
}
#endif

}  // namespace

void scanchunk(const char* text, std::size_t regionbegin, std::size_t regionend, std::size_t begin,
               std::size_t end, chunkscan& scan) {
#if defined(SUBMATRIX_WIDE)
    if (widewindows()) return scanchunkwide(text, regionbegin, regionend, begin, end, scan);
#endif
    scanchunkbase(text, regionbegin, regionend, begin, end, scan);
}

tokenwalk firsttoken(const char* text, const chunkscan& scan) { return {text + scan.begin + scan.marks[0], 0}; }

const char* walkto(const char* text, const chunkscan& scan, tokenwalk& walk, std::size_t token) {
    std::size_t mark = token / markevery * markevery;
    if (mark > walk.token) walk = {text + scan.begin + scan.marks[token / markevery], mark};
    const char* at = walk.at;
    for (; walk.token < token; ++walk.token) {
        while (!isspacebyte(*at)) ++at;
        while (isspacebyte(*at)) ++at;
    }
    walk.at = at;
    return at;
}

const char* tokenstart(const char* text, const chunkscan& scan, std::size_t token) {
    tokenwalk walk = firsttoken(text, scan);
    return walkto(text, scan, walk, token);
}
