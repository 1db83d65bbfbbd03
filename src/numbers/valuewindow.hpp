// The 64-byte windows that most values are read from: the classes of their
// bytes as bit masks, and what the masks say of the numbers in a window.
#pragma once

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#define SUBMATRIX_WIDE 1
#endif

#include <bit>
#include <cstdint>

#include "numbers/numbers.hpp"

// Values are mostly taken from a window of 64 bytes classified at once, a bit
// per byte, so that stepping from one value to the next is a few bit
// operations rather than a walk over bytes.
constexpr uint32_t windowsize = 64;

// The helpers on the masks below are always built into the loops that call
// them, with those loops' target: a copy of their own would be built for the
// base target, where std::popcount is a call into libgcc.

struct byteclasses {
    uint64_t digit;
    uint64_t point;
    uint64_t exponent;  // e or E
    uint64_t sign;
    uint64_t blank;     // space or tab: the separators of nearly every table
    uint64_t number;    // any of the four that make up a number
};

// The classes of the 64 bytes at `text`, taken byte by byte: what runs where
// there are no vector instructions, and the measure of the vector versions.
byteclasses classifybytes(const char* text);

#if defined(__SSE2__)
inline uint64_t bytemask(__m128i a, __m128i b, __m128i c, __m128i d) {
    return static_cast<uint64_t>(static_cast<uint32_t>(_mm_movemask_epi8(a))) |
           static_cast<uint64_t>(static_cast<uint32_t>(_mm_movemask_epi8(b))) << 16 |
           static_cast<uint64_t>(static_cast<uint32_t>(_mm_movemask_epi8(c))) << 32 |
           static_cast<uint64_t>(static_cast<uint32_t>(_mm_movemask_epi8(d))) << 48;
}

inline __m128i bytesequal(__m128i bytes, char c) { return _mm_cmpeq_epi8(bytes, _mm_set1_epi8(c)); }

inline byteclasses classifysse2(const char* text) {
    __m128i part[4];
    for (int k = 0; k < 4; ++k) part[k] = _mm_loadu_si128(reinterpret_cast<const __m128i*>(text + 16 * k));
    __m128i digit[4], point[4], exponent[4], sign[4], blank[4];
    for (int k = 0; k < 4; ++k) {
        // '0'…'9' moved to the bottom of the signed byte range, then one comparison.
        digit[k] = _mm_cmplt_epi8(_mm_add_epi8(part[k], _mm_set1_epi8(0x80 - 0x30)), _mm_set1_epi8(-128 + 10));
        point[k] = bytesequal(part[k], '.');
        exponent[k] = bytesequal(_mm_or_si128(part[k], _mm_set1_epi8(0x20)), 'e');
        sign[k] = _mm_or_si128(bytesequal(part[k], '+'), bytesequal(part[k], '-'));
        blank[k] = _mm_or_si128(bytesequal(part[k], ' '), bytesequal(part[k], '\t'));
    }
    byteclasses classes{};
    classes.digit = bytemask(digit[0], digit[1], digit[2], digit[3]);
    classes.point = bytemask(point[0], point[1], point[2], point[3]);
    classes.exponent = bytemask(exponent[0], exponent[1], exponent[2], exponent[3]);
    classes.sign = bytemask(sign[0], sign[1], sign[2], sign[3]);
    classes.blank = bytemask(blank[0], blank[1], blank[2], blank[3]);
    classes.number = classes.digit | classes.point | classes.exponent | classes.sign;
    return classes;
}

inline byteclasses classify(const char* text) { return classifysse2(text); }
#else
inline byteclasses classify(const char* text) { return classifybytes(text); }
#endif

// The reader's loops are built twice: as the build targets, and for
// processors with AVX2, POPCNT and BMI (a popcount is otherwise a library
// call, and BMI makes the bit steps single instructions), chosen once per run
// from what the processor has. Every processor with AVX2 has the others.
#if defined(SUBMATRIX_WIDE)
#define SUBMATRIX_WIDETARGET __attribute__((target("avx2,popcnt,bmi,bmi2")))

SUBMATRIX_WIDETARGET inline uint64_t widemask(__m256i low, __m256i high) {
    return static_cast<uint64_t>(static_cast<uint32_t>(_mm256_movemask_epi8(low))) |
           static_cast<uint64_t>(static_cast<uint32_t>(_mm256_movemask_epi8(high))) << 32;
}

SUBMATRIX_WIDETARGET inline __m256i wideequal(__m256i bytes, char c) {
    return _mm256_cmpeq_epi8(bytes, _mm256_set1_epi8(c));
}

SUBMATRIX_WIDETARGET inline byteclasses classifyavx2(const char* text) {
    __m256i part[2];
    for (int k = 0; k < 2; ++k) part[k] = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(text + 32 * k));
    __m256i digit[2], point[2], exponent[2], sign[2], blank[2];
    for (int k = 0; k < 2; ++k) {
        // As in classifysse2: '0'…'9' moved to the bottom of the signed range.
        digit[k] = _mm256_cmpgt_epi8(_mm256_set1_epi8(-128 + 10), _mm256_add_epi8(part[k], _mm256_set1_epi8(0x80 - 0x30)));
        point[k] = wideequal(part[k], '.');
        exponent[k] = wideequal(_mm256_or_si256(part[k], _mm256_set1_epi8(0x20)), 'e');
        sign[k] = _mm256_or_si256(wideequal(part[k], '+'), wideequal(part[k], '-'));
        blank[k] = _mm256_or_si256(wideequal(part[k], ' '), wideequal(part[k], '\t'));
    }
    byteclasses classes{};
    classes.digit = widemask(digit[0], digit[1]);
    classes.point = widemask(point[0], point[1]);
    classes.exponent = widemask(exponent[0], exponent[1]);
    classes.sign = widemask(sign[0], sign[1]);
    classes.blank = widemask(blank[0], blank[1]);
    classes.number = classes.digit | classes.point | classes.exponent | classes.sign;
    return classes;
}
#endif

// The white space of the 64 bytes at `text`, every kind of it, and the line
// feeds among it: what the counting of tokens needs, and nothing else. The
// byte rule it is tested against is isspacebyte.
struct spaceclasses {
    uint64_t space;
    uint64_t newline;
};

spaceclasses classifyspacebytes(const char* text);

#if defined(__SSE2__)
inline spaceclasses classifyspace(const char* text) {
    __m128i blank[4], line[4];
    for (int k = 0; k < 4; ++k) {
        __m128i part = _mm_loadu_si128(reinterpret_cast<const __m128i*>(text + 16 * k));
        // \n \v \f \r are 10 to 13: moved to the bottom of the signed range, one comparison.
        __m128i feed = _mm_cmplt_epi8(_mm_add_epi8(part, _mm_set1_epi8(0x80 - 10)), _mm_set1_epi8(-128 + 4));
        blank[k] = _mm_or_si128(feed, _mm_or_si128(bytesequal(part, ' '), bytesequal(part, '\t')));
        line[k] = bytesequal(part, '\n');
    }
    return {bytemask(blank[0], blank[1], blank[2], blank[3]), bytemask(line[0], line[1], line[2], line[3])};
}
#else
inline spaceclasses classifyspace(const char* text) { return classifyspacebytes(text); }
#endif

#if defined(SUBMATRIX_WIDE)
SUBMATRIX_WIDETARGET inline spaceclasses classifyspaceavx2(const char* text) {
    __m256i blank[2], line[2];
    for (int k = 0; k < 2; ++k) {
        __m256i part = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(text + 32 * k));
        __m256i feed = _mm256_cmpgt_epi8(_mm256_set1_epi8(-128 + 4), _mm256_add_epi8(part, _mm256_set1_epi8(0x80 - 10)));
        blank[k] = _mm256_or_si256(feed, _mm256_or_si256(wideequal(part, ' '), wideequal(part, '\t')));
        line[k] = wideequal(part, '\n');
    }
    return {widemask(blank[0], blank[1]), widemask(line[0], line[1])};
}
#endif

// The classes of a window in the form a loop is built for: the AVX2 one in
// the loops built with it, the vector or byte one otherwise. The padding after
// a buffer's end keeps the window's loads inside it.
template <bool wide>
[[gnu::always_inline]] inline byteclasses classifywindow(const char* window) {
#if defined(SUBMATRIX_WIDE)
    if constexpr (wide) return classifyavx2(window);
#endif
    return classify(window);
}

template <bool wide>
[[gnu::always_inline]] inline spaceclasses classifyspacewindow(const char* window) {
#if defined(SUBMATRIX_WIDE)
    if constexpr (wide) return classifyspaceavx2(window);
#endif
    return classifyspace(window);
}

// Whether the reader uses the AVX2 loops: where the processor has
// them, unless turned off (tests run the whole suite both ways).
bool widewindows();
void allowwide(bool allowed);

// What the window says of the value at bit `offset`. Only a number of the
// plain shape [sign] digits [. digits] [e [sign] digits] is taken; anything
// else (a glued field, an error) goes to the byte-by-byte scan, which decides.
enum class quickstatus { taken, windowend, other };
struct quickvalue {
    quickstatus status;
    uint32_t length;  // the number's
    uint32_t gap;     // blanks after it
    bool nearlimit;   // three exponent digits or more: it may be beyond the finite doubles
};

[[gnu::always_inline]] inline quickvalue measurequick(const byteclasses& classes, uint32_t offset) {
    // Everything in place in the window: the number spans bits [offset, end).
    uint64_t first = uint64_t{1} << offset;
    auto end = static_cast<uint32_t>(std::countr_zero(~classes.number & -first));
    if (end >= windowsize) return {quickstatus::windowend, 0, 0, false};
    uint64_t inside = (uint64_t{1} << end) - first;
    uint64_t digit = classes.digit & inside, point = classes.point & inside;
    uint64_t exponent = classes.exponent & inside, sign = classes.sign & inside;
    uint64_t mantissa = exponent ? exponent - first : inside;
    uint64_t misplaced = (exponent & (exponent - 1))       // a second exponent mark
                         | (point & (point - 1))           // a second point
                         | (point & ~mantissa)             // a point in the exponent
                         | (sign & ~(first | exponent << 1));  // a sign inside the number
    bool plain = misplaced == 0 && (digit & mantissa) != 0 && (exponent == 0 || (digit & ~mantissa) != 0);
    auto next = static_cast<uint32_t>(std::countr_zero(~classes.blank & -(uint64_t{1} << end)));
    // Three exponent digits or more: the value may be beyond the finite doubles.
    // A window holds too few digits for the integer part to tell.
    static_assert(exponentdigitlimit == 2 && integerdigitlimit >= windowsize);
    uint64_t exponentdigits = digit & ~mantissa;
    exponentdigits &= exponentdigits - 1;
    bool nearlimit = (exponentdigits & (exponentdigits - 1)) != 0;
    return {plain ? quickstatus::taken : quickstatus::other, end - offset, next - end, nearlimit};
}

// The masks of a window seen with its neighbours: bit i of before1(bits,
// earlier) is the byte before i, across the window's first edge, and bit i of
// after1(bits, later) the byte after, across its last.
[[gnu::always_inline]] inline uint64_t before1(uint64_t bits, uint64_t earlier) { return bits << 1 | earlier >> 63; }
[[gnu::always_inline]] inline uint64_t after1(uint64_t bits, uint64_t later) { return bits >> 1 | later << 63; }
[[gnu::always_inline]] inline uint64_t after2(uint64_t bits, uint64_t later) { return bits >> 2 | later << 62; }

// An addition of masks whose carry runs on into the next window's.
[[gnu::always_inline]] inline uint64_t addcarrying(uint64_t a, uint64_t b, bool& carry) {
    uint64_t sum = 0;
    bool out = __builtin_add_overflow(a, b, &sum);
    out |= __builtin_add_overflow(sum, uint64_t{carry}, &sum);
    carry = out;
    return sum;
}

// The number bytes of a window: its runs, and the classes within them.
struct numberbits {
    uint64_t runs, digit, point, exponent, sign;
};

// What a run of number bytes carries across a window's edge into the next:
// the window's masks, for the bytes before the next one's first, and the
// carries of the additions that find what follows a point or an exponent mark.
struct numberseam {
    numberbits earlier{};
    uint64_t digitlike = 0;  // a digit, or a point after a digit: what may precede an exponent mark
    bool pointcarry = false;
    bool exponentcarry = false;
};

// The marks of a window's numbers: those that make them other than plain
// [sign] digits [. digits] [e [sign] digits], each inside the run it condemns,
// so a caller can tell which runs they are; and the bits of the exponents.
struct numbermarks {
    uint64_t misplaced;
    uint64_t afterexponent;  // from each number's exponent mark to its end
};

// The marks of the window `bits`, whose runs may go on from the window before
// (`seam`, which then holds this window's part for the next) and into the
// one after (`later`, of which only the first bytes count).
[[gnu::always_inline]] inline numbermarks marksacross(const numberbits& bits, const numberbits& later,
                                                      numberseam& seam) {
    const numberbits& earlier = seam.earlier;
    uint64_t runs = bits.runs, digit = bits.digit, point = bits.point, exponent = bits.exponent, sign = bits.sign;
    uint64_t starts = runs & ~before1(runs, earlier.runs);
    uint64_t ends = runs & ~after1(runs, later.runs);
    // Adding a mark to a run of ones clears the run from the mark to its end:
    // the bits from each number's first point, or exponent mark, to its end.
    uint64_t afterpoint = ~addcarrying(runs, point, seam.pointcarry) & runs;
    uint64_t afterexponent = ~addcarrying(runs, exponent, seam.exponentcarry) & runs;
    uint64_t digitlike = digit | (point & before1(digit, earlier.digit));
    uint64_t misplaced = (point & ~afterpoint)                                  // a second point
                         | (exponent & ~afterexponent)                          // a second exponent mark
                         | (point & afterexponent)                              // a point in the exponent
                         | (sign & ~(starts | before1(exponent, earlier.exponent)))  // a sign inside a number
                         | (exponent & starts)                                  // an exponent mark first
                         | (exponent & ~before1(digitlike, seam.digitlike))     // and after no digit
                         | (exponent & ~after1(digit | sign, later.digit | later.sign))  // an exponent without digits
                         | (exponent & after1(sign, later.sign) & ~after2(digit, later.digit))
                         | (ends & sign)                                        // a lone sign
                         | (ends & point & ~before1(digit, earlier.digit));     // a lone point
    seam.earlier = bits;
    seam.digitlike = digitlike;
    return {misplaced, afterexponent};
}

// The third exponent digit or more of each number: it may be beyond the finite doubles.
[[gnu::always_inline]] inline uint64_t longexponents(uint64_t digit, uint64_t earlierdigit, uint64_t afterexponent) {
    static_assert(exponentdigitlimit == 2);
    return digit & before1(digit, earlierdigit) & (digit << 2 | earlierdigit >> 62) & afterexponent;
}

// How many numbers `starts` marks in `number`, both within `range`, when
// none is more than `most` and each is of the plain shape and surely finite;
// 0 otherwise.
[[gnu::always_inline]] inline uint32_t countplain(const byteclasses& classes, uint64_t number, uint64_t starts,
                                                 uint64_t range, uint32_t most) {
    if (starts == 0) return 0;
    auto count = static_cast<uint32_t>(std::popcount(starts));
    if (count > most) return 0;
    uint64_t digit = classes.digit & range, point = classes.point & range;
    uint64_t exponent = classes.exponent & range, sign = classes.sign & range;
    numberseam alone;
    numbermarks marks = marksacross({number, digit, point, exponent, sign}, {}, alone);
    return (marks.misplaced | longexponents(digit, 0, marks.afterexponent)) == 0 ? count : 0;
}

// Steps over the numbers at the front of a window together, when none of them
// is kept and each is a whole field of the plain shape, checking the shape of
// all of them at once with bit operations on the window's masks. Stops before
// the first byte that is neither blank nor a number's (a line end, a letter,
// the buffer's sentinel) and before a number that may go on past the window
// or the `available` bytes. Returns how many numbers it stepped over, and in
// `length` where the next window may start, past them; 0 when it cannot take
// them all, or more than `most` are there: the caller then takes them one by one.
[[gnu::always_inline]] inline uint32_t skipplain(const byteclasses& classes, uint64_t available, uint32_t most,
                                                uint32_t& length) {
    uint64_t number = classes.number;
    uint64_t other = ~(number | classes.blank);
    if (other == 0 && available >= windowsize && (number >> 63) != 0) {
        // Most windows hold only numbers and blanks, the last number running
        // on past the window: the next window starts at that number, found in
        // a few steps, so its loads wait for none of the checks of this one.
        uint64_t starts = number & ~(number << 1);
        auto last = static_cast<uint32_t>(63 - std::countl_zero(starts));
        uint64_t range = (uint64_t{1} << last) - 1;
        length = last;
        return countplain(classes, number & range, starts & range, range, most);
    }
    uint64_t edge = available < windowsize ? available : windowsize;
    uint64_t beforeother = other ? (other & -other) - 1 : ~uint64_t{0};
    uint64_t beforeedge = edge < windowsize ? (uint64_t{1} << edge) - 1 : ~uint64_t{0};
    uint64_t range = beforeother & beforeedge;
    number &= range;
    uint64_t starts = number & ~(number << 1);
    if (edge > 0 && (number >> (edge - 1) & 1) != 0) {
        // The last number touches the edge and may go on past it.
        if (starts == 0) return 0;
        range &= (uint64_t{1} << (63 - std::countl_zero(starts))) - 1;
        number &= range;
        starts &= range;
    }
    length = static_cast<uint32_t>(windowsize - static_cast<uint32_t>(std::countl_zero(number)));
    return countplain(classes, number, starts, range, most);
}
