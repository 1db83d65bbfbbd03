/*
 * Cuts a chunk of text into tokens 64 bytes at a time, turning each window into bit masks in which
 * bit k stands for byte k. scanchunk finds starts and ends by arithmetic on the white space mask;
 * classifyshort judges a token that ends inside its window from the masks, and classifylong reads
 * byte by byte one that does not. Both also tell whether the value's range is still to be checked,
 * and addtoken records the answers in text order.
 */
#include "blockscan.hpp"

#include <bit>

#include "fieldcursor.hpp"
#include "valuewindow.hpp"

namespace {

// A window's number classes, with white space of every kind and line feeds.
struct windowclasses {
    byteclasses numbers;
    uint64_t space;
    uint64_t newline;
};

#if defined(__SSE2__)
windowclasses classifywindow(const char* text) {
    windowclasses classes{classify(text), 0, 0};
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
windowclasses classifywindow(const char* text) {
    windowclasses classes{classifybytes(text), 0, 0};
    for (uint32_t k = 0; k < windowsize; ++k) {
        // The bool is widened before the shift, since k reaches 63 and shifting an int that far is
        // undefined.
        classes.space |= uint64_t{isspacebyte(text[k])} << k;
        classes.newline |= uint64_t{text[k] == '\n'} << k;
    }
    return classes;
}
#endif

enum class tokenkind { integer, decimal, other };

// The kind of a token of any length, byte by byte, with the shape rules of
// measuredouble: a value of 3+ exponent digits or 200+ integer digits needs
// converting to know it is finite, an integer of 10+ digits to know it fits.
tokenkind classifylong(const char* token, std::size_t length, bool& check) {
    std::size_t at = token[0] == '+' || token[0] == '-';
    std::size_t integer = at;
    while (at < length && isdigitbyte(token[at])) ++at;
    std::size_t integerdigits = at - integer;
    if (at == length && integerdigits > 0) {
        check = integerdigits >= 10;
        return tokenkind::integer;
    }
    std::size_t fractiondigits = 0;
    if (at < length && token[at] == '.') {
        std::size_t fraction = ++at;
        while (at < length && isdigitbyte(token[at])) ++at;
        fractiondigits = at - fraction;
    }
    // One digit on either side of the point is enough: 5. and .5 pass, a lone point or sign does
    // not.
    if (integerdigits + fractiondigits == 0) return tokenkind::other;
    std::size_t exponentdigits = 0;
    if (at < length && (token[at] == 'e' || token[at] == 'E')) {
        ++at;
        if (at < length && (token[at] == '+' || token[at] == '-')) ++at;
        std::size_t exponent = at;
        while (at < length && isdigitbyte(token[at])) ++at;
        exponentdigits = at - exponent;
        if (exponentdigits == 0) return tokenkind::other;
    }
    if (at != length) return tokenkind::other;
    check = exponentdigits > 2 || integerdigits > 200;
    return tokenkind::decimal;
}

// The kind of the token at bits [start, end) of a window, with the masks
// measurequick uses.
tokenkind classifyshort(const byteclasses& classes, uint32_t start, uint32_t end, bool& check) {
    uint64_t first = uint64_t{1} << start;
    // Bits start to end - 1: for 3 and 6, 64 - 8 = 56, which is bits 3, 4 and 5.
    uint64_t inside = (uint64_t{1} << end) - first;
    if ((inside & ~classes.number) != 0) return tokenkind::other;
    uint64_t digit = classes.digit & inside, point = classes.point & inside;
    uint64_t exponent = classes.exponent & inside, sign = classes.sign & inside;
    if ((point | exponent) == 0 && (sign & ~first) == 0 && digit != 0) {
        check = std::popcount(digit) >= 10;
        return tokenkind::integer;
    }
    // The bits before the exponent letter. For -1.5e-3 at bit 0 the letter is bit 4, and 16 - 1 =
    // 15 covers -1.5. Two letters give a useless mask, but misplaced then refuses the token.
    uint64_t mantissa = exponent ? exponent - first : inside;
    // x & (x - 1) drops the lowest bit, so what remains is a second letter or point. A sign may
    // stand only first or right after the letter.
    uint64_t misplaced = (exponent & (exponent - 1)) | (point & (point - 1)) | (point & ~mantissa) |
                         (sign & ~(first | exponent << 1));
    if (misplaced != 0 || (digit & mantissa) == 0 || (exponent != 0 && (digit & ~mantissa) == 0))
        return tokenkind::other;
    // A token inside a window has under 64 digits, so with two exponent digits it stays far below
    // the largest double, about 1.8e308.
    check = std::popcount(digit & ~mantissa) > 2;
    return tokenkind::decimal;
}

void addtoken(chunkscan& scan, std::size_t start, tokenkind kind, bool check) {
    std::size_t token = scan.tokens++;
    // Grows to 1024, then 3072, then 7168 entries. scanchunk does not clear starts, so only its
    // first scan.tokens entries belong to the current chunk.
    if (token == scan.starts.size()) scan.starts.resize(2 * token + 1024);
    scan.starts[token] = static_cast<uint32_t>(start - scan.begin);
    if (kind == tokenkind::integer) scan.integers[token / 64] |= uint64_t{1} << (token % 64);
    if (kind == tokenkind::other) scan.others.push_back(static_cast<uint32_t>(token));
    if (check) scan.checks.push_back(static_cast<uint32_t>(token));
}

}  // namespace

void scanchunk(const char* text, std::size_t regionbegin, std::size_t regionend, std::size_t begin,
               std::size_t end, chunkscan& scan) {
    scan.begin = begin;
    scan.end = end;
    scan.tokens = 0;
    scan.others.clear();
    scan.checks.clear();
    scan.lines = scan.firstlines = scan.lastlines = 0;
    scan.lastend = begin;
    // A token takes a byte and the white space after it.
    scan.integers.assign((end - begin) / 128 + 1, 0);
    // A chunk that opens inside a token skips the rest of it. If that runs to end or past it, the
    // loop below never starts and the chunk has no tokens.
    std::size_t at = begin;
    if (begin > regionbegin && !isspacebyte(text[begin - 1]))
        while (at < regionend && !isspacebyte(text[at])) ++at;
    int64_t lines = 0;
    uint64_t spacebefore = 1;
    while (at < end) {
        windowclasses classes = classifywindow(text + at);
        uint64_t space = classes.space;
        // Bytes past the region count as white space, whatever they hold, so that a token reaching
        // regionend is seen to end there.
        if (regionend - at < windowsize) space |= ~uint64_t{0} << (regionend - at);
        // Limits starts and line feeds to the chunk, but not the search for a token's end, which
        // may lie after it.
        uint64_t inchunk = end - at < windowsize ? (uint64_t{1} << (end - at)) - 1 : ~uint64_t{0};
        // A token starts at a byte that is not white space but follows some. In "ab 12" the space
        // is bit 2, shifted to bit 3, and spacebefore gives bit 0: the starts are 0 and 3.
        uint64_t starts = ~space & (space << 1 | spacebefore) & inchunk;
        uint64_t newline = classes.newline & inchunk;
        bool cut = false;
        for (; starts != 0; starts &= starts - 1) {
            auto start = static_cast<uint32_t>(std::countr_zero(starts));
            uint64_t after = space & (~uint64_t{0} << start);
            int64_t linesbefore = lines + std::popcount(newline & ((uint64_t{1} << start) - 1));
            if (scan.tokens == 0) scan.firstlines = linesbefore;
            scan.lastlines = linesbefore;
            bool check = false;
            if (after == 0) {
                // The token runs on past the window: a long one, read byte by byte.
                std::size_t token = at + start, tokenend = at + windowsize;
                while (tokenend < regionend && !isspacebyte(text[tokenend])) ++tokenend;
                tokenkind kind = classifylong(text + token, tokenend - token, check);
                addtoken(scan, token, kind, check);
                scan.lastend = tokenend;
                // A token holds no line feed and the next window opens at tokenend, so none is
                // missed or counted twice.
                lines = linesbefore;
                at = tokenend;
                cut = true;
                break;
            }
            auto tokenend = static_cast<uint32_t>(std::countr_zero(after));
            tokenkind kind = classifyshort(classes.numbers, start, tokenend, check);
            addtoken(scan, at + start, kind, check);
            scan.lastend = at + tokenend;
        }
        if (cut) {
            spacebefore = 1;
            continue;
        }
        lines += std::popcount(newline);
        spacebefore = space >> 63;
        at += windowsize;
    }
    scan.lines = lines;
}
