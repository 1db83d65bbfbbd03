#include "matrixfiles.hpp"

#include <fcntl.h>
#include <unistd.h>
#include <zlib.h>

#include <fast_float/fast_float.h>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include <algorithm>
#include <array>
#include <bit>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <new>

// The decompressor's state for a gzip-compressed table.
struct inflater {
    z_stream stream{};
    std::vector<unsigned char> compressed;  // bytes read from the file, not yet inflated
    bool fileended = false;
    bool betweenmembers = false;  // a member ended; another may follow, as in `cat a.gz b.gz`
};

namespace {

constexpr std::size_t blocksize = 256 * 1024;
constexpr std::size_t compressedblocksize = 64 * 1024;
// Room after the last input byte: the sentinel, then what a 64-byte window
// opened at the sentinel may touch.
constexpr std::size_t padding = 128;
constexpr std::size_t foundlimit = 40;

// White space as the C locale's isspace has it, without a locale lookup per byte.
constexpr std::array<bool, 256> spacebytes = [] {
    std::array<bool, 256> table{};
    for (char c : {' ', '\t', '\n', '\r', '\v', '\f'}) table[static_cast<unsigned char>(c)] = true;
    return table;
}();

inline bool isspacebyte(char c) { return spacebytes[static_cast<unsigned char>(c)]; }
inline bool isdigitbyte(char c) { return static_cast<unsigned char>(c - '0') < 10; }

// ---- filling the buffer -------------------------------------------------

std::size_t readfile(int fd, void* to, std::size_t room, int& errnum) {
    for (;;) {
        ssize_t got = ::read(fd, to, room);
        if (got >= 0) return static_cast<std::size_t>(got);
        if (errno != EINTR) {
            errnum = errno;
            return 0;
        }
    }
}

void failreading(matrixinput& input, int errnum) {
    input.failure = {};
    input.failure.kind = readerror::cannotread;
    input.failure.errnum = errnum;
}

void faildecompressing(matrixinput& input, std::string what) {
    input.failure = {};
    input.failure.kind = readerror::damaged;
    input.failure.line = input.line;
    input.failure.detail = std::move(what);
}

// Inflates at least one byte into `to` unless the stream has ended cleanly or
// failed (then input.failure says how, and no byte is given).
std::size_t inflatesome(matrixinput& input, char* to, std::size_t room) {
    inflater& gzip = *input.gzip;
    z_stream& stream = gzip.stream;
    stream.next_out = reinterpret_cast<unsigned char*>(to);
    stream.avail_out = static_cast<uInt>(room);
    while (stream.avail_out == room) {
        if (stream.avail_in == 0) {
            if (gzip.fileended) {
                if (!gzip.betweenmembers) faildecompressing(input, "the compressed data is cut short");
                break;
            }
            int errnum = 0;
            std::size_t got = readfile(input.fd, gzip.compressed.data(), gzip.compressed.size(), errnum);
            if (errnum != 0) {
                failreading(input, errnum);
                break;
            }
            gzip.fileended = got == 0;
            stream.next_in = gzip.compressed.data();
            stream.avail_in = static_cast<uInt>(got);
            continue;
        }
        if (gzip.betweenmembers) {
            inflateReset(&stream);
            gzip.betweenmembers = false;
        }
        int status = inflate(&stream, Z_NO_FLUSH);
        if (status == Z_STREAM_END) {
            gzip.betweenmembers = true;
        } else if (status != Z_OK) {
            faildecompressing(input, std::string("the compressed data is damaged: ") +
                                         (stream.msg ? stream.msg : "unknown error"));
            // What this call inflated is not handed on: a wrong check value
            // shows only after the bytes it covers, and a reader that needs
            // nothing more would take them as sound.
            return 0;
        }
    }
    return room - stream.avail_out;
}

std::size_t readsome(matrixinput& input, char* to, std::size_t room) {
    if (input.gzip) return inflatesome(input, to, room);
    if (input.fd < 0) return 0;
    int errnum = 0;
    std::size_t got = readfile(input.fd, to, room, errnum);
    if (errnum != 0) failreading(input, errnum);
    return got;
}

// Moves the bytes from `keep` on to the front of the buffer and appends what
// the input gives next; false when nothing more comes.
bool refill(matrixinput& input, std::size_t keep) {
    if (input.exhausted) return false;
    std::size_t kept = input.end - keep;
    std::memmove(input.buffer.data(), input.buffer.data() + keep, kept);
    input.pos -= keep;
    input.end = kept;
    // A number longer than the buffer is still read whole.
    if (input.buffer.size() - padding - kept < blocksize / 2) input.buffer.resize(kept + blocksize + padding);
    std::size_t got = readsome(input, input.buffer.data() + kept, input.buffer.size() - padding - kept);
    input.end += got;
    input.buffer[input.end] = '\0';  // the sentinel: no number and no white space goes past it
    input.exhausted = got == 0;
    return got > 0;
}

// ---- the cursor ---------------------------------------------------------

// Skips white space, counting lines; false when the input ends first. At the
// end the line stays that of the last field, which is where a short table shows.
bool skipspace(matrixinput& input) {
    int64_t lastfieldline = input.line;
    for (;;) {
        const char* bytes = input.buffer.data();
        std::size_t at = input.pos;
        int64_t line = input.line;
        while (isspacebyte(bytes[at])) {
            line += bytes[at] == '\n';
            ++at;
        }
        input.pos = at;
        input.line = line;
        if (at < input.end) return true;
        if (!refill(input, at)) {
            input.line = lastfieldline;
            return false;
        }
    }
}

// Skips one word; false when the input ends before it starts.
bool skipword(matrixinput& input) {
    if (!skipspace(input)) return false;
    for (;;) {
        const char* bytes = input.buffer.data();
        std::size_t at = input.pos;
        while (at < input.end && !isspacebyte(bytes[at])) ++at;
        input.pos = at;
        if (at < input.end) return true;
        // A read error here would cut the word short, so it counts as the input ending.
        if (!refill(input, at)) return input.failure.kind == readerror::none;
    }
}

// Scans the number at the cursor, reading on when it runs into the end of the
// buffer, since it may continue in the next block.
template <typename scanner>
auto scanwhole(matrixinput& input, scanner scan) {
    for (;;) {
        auto result = scan(input.buffer.data() + input.pos);
        if (input.pos + result.length < input.end || input.exhausted) return result;
        if (!refill(input, input.pos) && input.failure.kind != readerror::none) {
            result.status = numberscan::malformed;  // the failure itself is reported
            return result;
        }
    }
}

// The field at the cursor, up to the next white space and at most `foundlimit`
// bytes; empty only at the end of the input.
std::string fieldatcursor(matrixinput& input) {
    for (;;) {
        // Counted from the cursor, since reading on moves the bytes to the buffer's front.
        std::size_t length = 0;
        while (input.pos + length < input.end && length < foundlimit &&
               !isspacebyte(input.buffer[input.pos + length]))
            ++length;
        bool whole = input.pos + length < input.end || length == foundlimit;
        if (whole || !refill(input, input.pos)) return std::string(input.buffer.data() + input.pos, length);
    }
}

readfailure failat(matrixinput& input, readerror kind) {
    if (input.failure.kind != readerror::none) return input.failure;
    readfailure failure;
    failure.kind = kind;
    failure.line = input.line;
    failure.found = fieldatcursor(input);
    if (input.failure.kind != readerror::none) return input.failure;
    return failure;
}

readfailure ended(matrixinput& input, readerror kind, int64_t done, int64_t wanted) {
    if (input.failure.kind != readerror::none) return input.failure;
    readfailure failure;
    failure.kind = kind;
    failure.line = input.line;
    failure.done = done;
    failure.wanted = wanted;
    return failure;
}

// ---- numbers --------------------------------------------------------------

// The extent of a decimal floating-point number, without its value.
struct doubleshape {
    std::size_t length;
    bool whole;      // a complete number: digits, and digits after any exponent mark
    bool nearlimit;  // large enough in magnitude that only converting tells if it is finite
};

inline doubleshape measuredouble(const char* text) {
    const char* at = text;
    if (*at == '+' || *at == '-') ++at;
    const char* integer = at;
    while (isdigitbyte(*at)) ++at;
    std::size_t integerdigits = static_cast<std::size_t>(at - integer);
    std::size_t fractiondigits = 0;
    if (*at == '.') {
        const char* fraction = ++at;
        while (isdigitbyte(*at)) ++at;
        fractiondigits = static_cast<std::size_t>(at - fraction);
    }
    if (integerdigits + fractiondigits == 0) return {static_cast<std::size_t>(at - text), false, false};
    bool largeexponent = false;
    if (*at == 'e' || *at == 'E') {
        ++at;
        if (*at == '+' || *at == '-') ++at;
        const char* exponent = at;
        while (isdigitbyte(*at)) ++at;
        if (at == exponent) return {static_cast<std::size_t>(at - text), false, false};
        largeexponent = at - exponent > 2;
    }
    // With at most 200 integer digits and an exponent below 100 the value is
    // below 1e300, safely finite; anything else is converted to be sure.
    return {static_cast<std::size_t>(at - text), true, largeexponent || integerdigits > 200};
}

// Values are mostly taken from a window of 64 bytes classified at once, a bit
// per byte, so that stepping from one value to the next is a few bit
// operations rather than a walk over bytes.
constexpr uint32_t windowsize = 64;

struct byteclasses {
    uint64_t digit;
    uint64_t point;
    uint64_t exponent;  // e or E
    uint64_t sign;
    uint64_t blank;     // space or tab: the separators of nearly every table
    uint64_t number;    // any of the four that make up a number
};

#if defined(__SSE2__)
inline uint64_t bytemask(__m128i a, __m128i b, __m128i c, __m128i d) {
    return static_cast<uint64_t>(static_cast<uint32_t>(_mm_movemask_epi8(a))) |
           static_cast<uint64_t>(static_cast<uint32_t>(_mm_movemask_epi8(b))) << 16 |
           static_cast<uint64_t>(static_cast<uint32_t>(_mm_movemask_epi8(c))) << 32 |
           static_cast<uint64_t>(static_cast<uint32_t>(_mm_movemask_epi8(d))) << 48;
}

inline __m128i equal(__m128i bytes, char c) { return _mm_cmpeq_epi8(bytes, _mm_set1_epi8(c)); }

byteclasses classify(const char* text) {
    __m128i part[4];
    for (int k = 0; k < 4; ++k) part[k] = _mm_loadu_si128(reinterpret_cast<const __m128i*>(text + 16 * k));
    __m128i digit[4], point[4], exponent[4], sign[4], blank[4];
    for (int k = 0; k < 4; ++k) {
        // '0'…'9' moved to the bottom of the signed byte range, then one comparison.
        digit[k] = _mm_cmplt_epi8(_mm_add_epi8(part[k], _mm_set1_epi8(0x80 - 0x30)), _mm_set1_epi8(-128 + 10));
        point[k] = equal(part[k], '.');
        exponent[k] = equal(_mm_or_si128(part[k], _mm_set1_epi8(0x20)), 'e');
        sign[k] = _mm_or_si128(equal(part[k], '+'), equal(part[k], '-'));
        blank[k] = _mm_or_si128(equal(part[k], ' '), equal(part[k], '\t'));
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
#else
byteclasses classify(const char* text) {
    byteclasses classes{};
    for (uint32_t k = 0; k < windowsize; ++k) {
        uint64_t bit = uint64_t{1} << k;
        char c = text[k];
        if (isdigitbyte(c)) classes.digit |= bit;
        if (c == '.') classes.point |= bit;
        if (c == 'e' || c == 'E') classes.exponent |= bit;
        if (c == '+' || c == '-') classes.sign |= bit;
        if (c == ' ' || c == '\t') classes.blank |= bit;
    }
    classes.number = classes.digit | classes.point | classes.exponent | classes.sign;
    return classes;
}
#endif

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

inline quickvalue measurequick(const byteclasses& classes, uint32_t offset) {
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
    uint64_t exponentdigits = digit & ~mantissa;
    exponentdigits &= exponentdigits - 1;
    bool nearlimit = (exponentdigits & (exponentdigits - 1)) != 0;
    return {plain ? quickstatus::taken : quickstatus::other, end - offset, next - end, nearlimit};
}

// Converts a number of checked shape; false when it is beyond the finite
// doubles. fast_float rounds correctly, as strtod does: a value too small for
// a normal double reads as a subnormal or a signed zero, one too large as an
// infinity.
bool convertdouble(const char* text, std::size_t length, double& value) {
    const char* first = text + (*text == '+');
    fast_float::from_chars(first, text + length, value);
    return std::isfinite(value);
}

}  // namespace

scannedinteger scaninteger(const char* text) {
    const char* at = text;
    bool negative = *at == '-';
    if (*at == '+' || *at == '-') ++at;
    const char* digits = at;
    uint64_t magnitude = 0;
    // Past 2^32 the value is out of range however it goes on; stop growing it.
    for (; isdigitbyte(*at); ++at)
        if (magnitude < (uint64_t{1} << 32)) magnitude = magnitude * 10 + static_cast<uint64_t>(*at - '0');
    std::size_t length = static_cast<std::size_t>(at - text);
    if (at == digits) return {numberscan::malformed, length, 0};
    uint64_t limit = negative ? uint64_t{1} << 31 : (uint64_t{1} << 31) - 1;
    if (magnitude > limit) return {numberscan::outofrange, length, 0};
    int64_t value = negative ? -static_cast<int64_t>(magnitude) : static_cast<int64_t>(magnitude);
    return {numberscan::ok, length, static_cast<int32_t>(value)};
}

scanneddouble scandouble(const char* text) {
    doubleshape shape = measuredouble(text);
    if (!shape.whole) return {numberscan::malformed, shape.length, 0.0};
    double value = 0.0;
    if (!convertdouble(text, shape.length, value)) return {numberscan::outofrange, shape.length, 0.0};
    return {numberscan::ok, shape.length, value};
}

namespace {

// Checks the value at `text` without keeping it, converting it only when its
// magnitude might be beyond the finite doubles.
scanneddouble checkdouble(const char* text) {
    doubleshape shape = measuredouble(text);
    if (!shape.whole) return {numberscan::malformed, shape.length, 0.0};
    double value = 0.0;
    if (shape.nearlimit && !convertdouble(text, shape.length, value))
        return {numberscan::outofrange, shape.length, 0.0};
    return {numberscan::ok, shape.length, 0.0};
}

// Reads one value of record `record`, keeping it in `*keep` unless that is null.
readfailure readvalue(matrixinput& input, double* keep, int32_t record, int32_t n) {
    if (!skipspace(input)) return ended(input, readerror::shorttable, record, n);
    scanneddouble value = keep ? scanwhole(input, scandouble) : scanwhole(input, checkdouble);
    if (value.status != numberscan::ok)
        return failat(input, value.status == numberscan::malformed ? readerror::badvalue : readerror::valuerange);
    if (keep) *keep = value.value;
    input.pos += value.length;
    return {};
}

// The values of one record as they are read.
struct valuerow {
    int32_t record;
    int32_t n;
    const int32_t* nextkept;  // the next column to keep; n when no more are
    double* kept;             // where the next kept value goes
};

// Steps over the numbers at the front of a window together, when none of them
// is kept and each is a whole field of the plain shape, checking the shape of
// all of them at once with bit operations on the window's masks. Stops before
// the first byte that is neither blank nor a number's (a line end, a letter,
// the buffer's sentinel) and before a number that may go on past the window
// or the `available` bytes. Returns how many numbers it stepped over, and in
// `length` where the last ends; 0 when it cannot take them all, or more than
// `most` are there: the caller then takes them one by one.
uint32_t skipplain(const byteclasses& classes, uint64_t available, uint32_t most, uint32_t& length) {
    uint64_t number = classes.number;
    uint64_t other = ~(number | classes.blank);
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
    if (starts == 0) return 0;
    auto count = static_cast<uint32_t>(std::popcount(starts));
    if (count > most) return 0;
    uint64_t digit = classes.digit & range, point = classes.point & range;
    uint64_t exponent = classes.exponent & range, sign = classes.sign & range;
    uint64_t ends = number & ~(number >> 1);
    // Adding a mark to a run of ones clears the run from the mark to its end:
    // the bits from each number's first point, or exponent mark, to its end.
    uint64_t afterpoint = ~(number + point) & number;
    uint64_t afterexponent = ~(number + exponent) & number;
    uint64_t misplaced = (point & ~afterpoint)                              // a second point
                         | (exponent & ~afterexponent)                      // a second exponent mark
                         | (point & afterexponent)                          // a point in the exponent
                         | (sign & ~(starts | exponent << 1))               // a sign inside a number
                         | (exponent & starts)                              // an exponent mark first
                         | (exponent >> 1 & ~(digit | (point & digit << 1)))  // and after no digit
                         | (exponent << 1 & ~(digit | sign))                // an exponent without digits
                         | ((exponent << 1 & sign) << 1 & ~digit)
                         | (ends & sign)                                    // a lone sign
                         | (ends & point & ~(digit << 1));                  // a lone point
    // Three exponent digits or more: the value may be beyond the finite doubles.
    uint64_t longexponent = digit & digit << 1 & digit << 2 & afterexponent;
    if ((misplaced | longexponent) != 0) return 0;
    length = static_cast<uint32_t>(windowsize - static_cast<uint32_t>(std::countl_zero(number)));
    return count;
}

// The cursor of the fast path, held in locals.
struct fastcursor {
    const char* at;
    const char* end;
    int64_t line;
};

// Takes the values that the 64-byte window after the white space at the cursor
// holds, advancing `column`. False when the value at the cursor must be read
// byte by byte: it reaches the end of the buffer, or is not plain, or wrong.
// The cursor is then left before that value's white space, which may run to
// the end of the input, where the line must stay that of the last field.
bool takewindow(fastcursor& cursor, valuerow& row, int32_t& column) {
    const char* window = cursor.at;
    int64_t line = cursor.line;
    while (isspacebyte(*window)) {
        line += *window == '\n';
        ++window;
    }
    // The padding after the buffer's end keeps the window's loads inside it.
    byteclasses classes = classify(window);
    uint32_t length = 0;
    auto beforekept = static_cast<uint32_t>(*row.nextkept - column);
    if (uint32_t skipped = skipplain(classes, static_cast<uint64_t>(cursor.end - window), beforekept, length)) {
        column += static_cast<int32_t>(skipped);
        cursor = {window + length, cursor.end, line};
        return true;
    }
    uint32_t offset = 0;
    for (; column < row.n && offset < windowsize; ++column) {
        const char* start = window + offset;
        quickvalue quick = measurequick(classes, offset);
        // A field cut by the window's end, or white space other than blanks: classify afresh.
        if (offset > 0 && (quick.status == quickstatus::windowend ||
                           (quick.status == quickstatus::other && isspacebyte(*start))))
            break;
        bool keep = column == *row.nextkept;
        double value = 0.0;
        if (quick.status != quickstatus::taken || start + quick.length >= cursor.end ||
            ((keep || quick.nearlimit) && !convertdouble(start, quick.length, value))) {
            if (offset > 0) cursor = {start, cursor.end, line};
            return false;
        }
        if (keep) {
            *row.kept++ = value;
            ++row.nextkept;
        }
        offset += quick.length + quick.gap;
    }
    cursor = {window + offset, cursor.end, line};
    return true;
}

// Reads the values of a record: most a window at a time, and any value that
// the window cannot take through readvalue, which reads on or says what is wrong.
readfailure readrow(matrixinput& input, valuerow& row) {
    int32_t column = 0;
    while (column < row.n) {
        const char* bytes = input.buffer.data();
        fastcursor cursor{bytes + input.pos, bytes + input.end, input.line};
        while (column < row.n && takewindow(cursor, row, column)) {
        }
        input.pos = static_cast<std::size_t>(cursor.at - bytes);
        input.line = cursor.line;
        if (column == row.n) break;
        bool keep = column == *row.nextkept;
        if (readfailure failure = readvalue(input, keep ? row.kept : nullptr, row.record, row.n);
            failure.kind != readerror::none)
            return failure;
        if (keep) {
            ++row.kept;
            ++row.nextkept;
        }
        ++column;
    }
    return {};
}

// Reads the identifier and the name that open record `record`.
readfailure readrecordstart(matrixinput& input, int32_t& id, int32_t record, int32_t n) {
    if (!skipspace(input)) return ended(input, readerror::shorttable, record, n);
    scannedinteger identifier = scanwhole(input, scaninteger);
    if (identifier.status != numberscan::ok)
        return failat(input, identifier.status == numberscan::malformed ? readerror::badidentifier
                                                                        : readerror::identifierrange);
    input.pos += identifier.length;
    id = identifier.value;
    if (!skipword(input)) return ended(input, readerror::shorttable, record, n);
    return {};
}

// Room for the m × m kept values, taken before any record is read so that a
// sub-matrix too large for memory is refused at once. The pages are left
// untouched until values arrive, so a short table costs only what it holds.
bool allocatevalues(itemmatrix& sub) {
    auto m = static_cast<std::size_t>(sub.m);
    if (m != 0 && m > std::numeric_limits<std::ptrdiff_t>::max() / sizeof(double) / m) return false;
    sub.values.reset(new (std::nothrow) double[m * m]);
    return m == 0 || sub.values != nullptr;
}

}  // namespace

readfailure readheader(matrixinput& input, int32_t& n) {
    if (!skipspace(input)) return failat(input, readerror::nocount);
    scannedinteger count = scanwhole(input, scaninteger);
    if (count.status != numberscan::ok)
        return failat(input, count.status == numberscan::malformed ? readerror::nocount : readerror::countrange);
    if (count.value < 0) return failat(input, readerror::negativecount);
    input.pos += count.length;
    // One label heads the name column, one each of the n value columns.
    int64_t labels = int64_t{count.value} + 1;
    for (int64_t label = 0; label < labels; ++label)
        if (!skipword(input)) return ended(input, readerror::shortheader, label, labels);
    n = count.value;
    return {};
}

readfailure readrecords(matrixinput& input, int32_t n, std::span<const int32_t> chosen, itemmatrix& sub) {
    sub.n = n;
    sub.m = static_cast<int32_t>(chosen.size());
    sub.ids.clear();
    sub.ids.reserve(chosen.size());
    if (!allocatevalues(sub)) {
        readfailure failure;
        failure.kind = readerror::notenoughmemory;
        failure.wanted = sub.m;
        return failure;
    }
    // The chosen columns, then n: a mark no column reaches, which is also where
    // a row that is not kept starts looking.
    std::vector<int32_t> keptcolumns(chosen.begin(), chosen.end());
    keptcolumns.push_back(n);
    const int32_t* nocolumns = &keptcolumns.back();
    double* kept = sub.values.get();
    std::size_t nextrow = 0;
    for (int32_t record = 0; record < n; ++record) {
        bool keeprow = nextrow < chosen.size() && chosen[nextrow] == record;
        int32_t id = 0;
        if (readfailure failure = readrecordstart(input, id, record, n); failure.kind != readerror::none)
            return failure;
        valuerow row{record, n, keeprow ? keptcolumns.data() : nocolumns, kept};
        if (readfailure failure = readrow(input, row); failure.kind != readerror::none) return failure;
        kept = row.kept;
        if (keeprow) {
            sub.ids.push_back(id);
            ++nextrow;
        }
    }
    return {};
}

// ---- opening ----------------------------------------------------------------

namespace {

void startbuffer(matrixinput& input) {
    input.buffer.assign(blocksize + padding, '\0');
    input.pos = input.end = 0;
    input.exhausted = false;
    input.line = 1;
    input.failure = {};
}

// A gzip stream opens with the bytes 1f 8b, which no table can begin with.
bool startsgzip(const matrixinput& input) {
    return input.end >= 2 && static_cast<unsigned char>(input.buffer[0]) == 0x1f &&
           static_cast<unsigned char>(input.buffer[1]) == 0x8b;
}

// Hands the bytes read so far to a new decompressor, which from now on fills the buffer.
bool startinflating(matrixinput& input) {
    auto gzip = std::make_unique<inflater>();
    gzip->compressed.resize(std::max(compressedblocksize, input.end));
    std::memcpy(gzip->compressed.data(), input.buffer.data(), input.end);
    gzip->stream.next_in = gzip->compressed.data();
    gzip->stream.avail_in = static_cast<uInt>(input.end);
    // 16 + MAX_WBITS: a gzip header and trailer around the deflate data.
    if (inflateInit2(&gzip->stream, 16 + MAX_WBITS) != Z_OK) return false;
    input.gzip = gzip.release();
    input.pos = input.end = 0;
    input.exhausted = false;
    return true;
}

}  // namespace

readfailure openmatrix(const std::string& path, matrixinput& input) {
    startbuffer(input);
    input.fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (input.fd < 0) {
        failreading(input, errno);
        return input.failure;
    }
    posix_fadvise(input.fd, 0, 0, POSIX_FADV_SEQUENTIAL);
    // Two bytes tell a gzip stream; a pipe may hand them over one at a time.
    while (input.end < 2 && refill(input, 0)) {
    }
    if (input.failure.kind != readerror::none) return input.failure;
    if (startsgzip(input) && !startinflating(input)) {
        failreading(input, ENOMEM);
        return input.failure;
    }
    return {};
}

void openmemory(std::span<const char> bytes, matrixinput& input) {
    startbuffer(input);
    input.buffer.assign(bytes.begin(), bytes.end());
    input.buffer.resize(bytes.size() + padding, '\0');
    input.end = bytes.size();
    input.exhausted = true;
}

void closematrix(matrixinput& input) {
    if (input.gzip) {
        inflateEnd(&input.gzip->stream);
        delete input.gzip;
        input.gzip = nullptr;
    }
    if (input.fd >= 0) ::close(input.fd);
    input.fd = -1;
    input.buffer.clear();
    input.buffer.shrink_to_fit();
}

// ---- messages ---------------------------------------------------------------

namespace {

// The field as a message shows it: quoted, with bytes that are not printable
// ASCII written as \xHH.
std::string quotefield(const std::string& field) {
    if (field.empty()) return "the end of the input";
    std::string quoted = "'";
    for (char c : field) {
        auto byte = static_cast<unsigned char>(c);
        if (byte >= 0x20 && byte < 0x7f) {
            quoted += c;
        } else {
            static constexpr char hex[] = "0123456789ABCDEF";
            quoted += "\\x";
            quoted += hex[byte >> 4];
            quoted += hex[byte & 15];
        }
    }
    return quoted + "'";
}

std::string whatiswrong(const readfailure& failure) {
    std::string found = quotefield(failure.found);
    std::string done = std::to_string(failure.done) + " of " + std::to_string(failure.wanted);
    switch (failure.kind) {
        case readerror::nocount: return "expected the item count, found " + found;
        case readerror::countrange: return "the item count is beyond the signed 32-bit range, found " + found;
        case readerror::negativecount: return "the item count must not be negative, found " + found;
        case readerror::shortheader: return "the header ends after " + done + " labels";
        case readerror::badidentifier: return "expected an integer identifier, found " + found;
        case readerror::identifierrange: return "the identifier is beyond the signed 32-bit range, found " + found;
        case readerror::badvalue: return "expected a number, found " + found;
        case readerror::valuerange: return "the value is beyond the finite doubles, found " + found;
        case readerror::shorttable: return "the table ends after " + done + " records";
        case readerror::damaged: return failure.detail;
        case readerror::none:
        case readerror::cannotread:
        case readerror::notenoughmemory: break;
    }
    return "unreadable table";
}

}  // namespace

std::string describe(const readfailure& failure, const std::string& path) {
    switch (failure.kind) {
        case readerror::cannotread:
            return "cannot read input file '" + path + "': " + std::strerror(failure.errnum);
        case readerror::notenoughmemory:
            return "not enough memory for the sub-matrix of " + std::to_string(failure.wanted) + " items";
        default:
            return path + ": line " + std::to_string(failure.line) + ": " + whatiswrong(failure);
    }
}

// ---- writing ----------------------------------------------------------------

namespace {

// Writes the first k of the six `digits` of a value whose first digit has the
// decimal exponent `exponent`, as "%g" lays them out. Copies are of a fixed
// eight bytes, so they cost no call; what lands past the end is overwritten
// by whatever follows, or left in the room `out` has.
char* laydigits(char* out, const char* digits, int k, int exponent) {
    if (exponent < -4 || exponent >= 6) {
        out[0] = digits[0];
        out[1] = '.';
        std::memcpy(out + 2, digits + 1, 8);
        out += k > 1 ? k + 1 : 1;
        out[0] = 'e';
        out[1] = exponent < 0 ? '-' : '+';
        int magnitude = exponent < 0 ? -exponent : exponent;
        out += 2;
        if (magnitude >= 100) *out++ = static_cast<char>('0' + magnitude / 100);
        out[0] = static_cast<char>('0' + magnitude / 10 % 10);
        out[1] = static_cast<char>('0' + magnitude % 10);
        return out + 2;
    }
    if (exponent < 0) {
        std::memcpy(out, "0.000000", 8);
        out += 2 + (-exponent - 1);
        std::memcpy(out, digits, 8);
        return out + k;
    }
    int integer = exponent + 1;
    std::memcpy(out, digits, 8);
    out += integer;
    if (k <= integer) return out;
    out[0] = '.';
    std::memcpy(out + 1, digits + integer, 8);
    return out + 1 + (k - integer);
}

// The powers of ten that a double holds exactly.
constexpr double exactpowers[] = {1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,  1e8,  1e9,  1e10, 1e11,
                                  1e12, 1e13, 1e14, 1e15, 1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22};
constexpr int largestexactpower = 22;

// Rounds a positive value to six significant digits with double arithmetic:
// `six` gets them as an integer from 100000 to 999999 and `exponent` the
// decimal exponent of the first. Scaling by an exact power of ten is off by at
// most half a unit in the last place, far below what rounding to six digits
// can see, except when the value lies within a hair of a tie: then, and for
// values too large or small for an exact power, it gives up.
bool roundtosix(double magnitude, uint32_t& six, int& exponent) {
    // log10(2) times the binary exponent: the decimal one, or one off.
    int binary = static_cast<int>(std::bit_cast<uint64_t>(magnitude) >> 52) - 1023;
    auto decimal = static_cast<int>(std::floor(binary * 0.30102999566398120));
    for (int attempt = 0; attempt < 3; ++attempt) {
        int scale = 5 - decimal;
        if (scale < -largestexactpower || scale > largestexactpower) return false;
        double scaled = scale >= 0 ? magnitude * exactpowers[scale] : magnitude / exactpowers[-scale];
        if (scaled < 1e5) {
            --decimal;
        } else if (scaled >= 1e6) {
            ++decimal;
        } else {
            double whole = std::floor(scaled);
            double fraction = scaled - whole;
            if (std::fabs(fraction - 0.5) < 1e-9) return false;
            six = static_cast<uint32_t>(whole) + (fraction > 0.5 ? 1 : 0);
            if (six == 1000000) {
                six = 100000;
                ++decimal;
            }
            exponent = decimal;
            return true;
        }
    }
    return false;
}

}  // namespace

char* formatvalue(char* out, double value) {
    // "%g": the value rounded to 6 significant digits, in fixed or scientific
    // notation by its exponent, trailing zeros dropped.
    if (value == 0) {
        if (std::signbit(value)) *out++ = '-';
        *out++ = '0';
        return out;
    }
    uint32_t six = 0;
    int exponent = 0;
    if (!roundtosix(std::fabs(value), six, exponent))
        return std::to_chars(out, out + 32, value, std::chars_format::general, 6).ptr;
    if (value < 0) *out++ = '-';
    static constexpr char pairs[] =
        "00010203040506070809101112131415161718192021222324252627282930313233343536373839"
        "40414243444546474849505152535455565758596061626364656667686970717273747576777879"
        "8081828384858687888990919293949596979899";
    char digits[16] = {};
    std::memcpy(digits, pairs + 2 * (six / 10000), 2);
    std::memcpy(digits + 2, pairs + 2 * (six / 100 % 100), 2);
    std::memcpy(digits + 4, pairs + 2 * (six % 100), 2);
    int k = 6;
    while (digits[k - 1] == '0') --k;
    return laydigits(out, digits, k, exponent);
}

namespace {

// The widest value "%g" writes is "-1.23457e-308": 13 bytes, then a tab.
constexpr std::size_t widestvalue = 14;
constexpr std::size_t widestinteger = 12;

int writelines(outputfile& out, const itemmatrix& sub) {
    auto m = static_cast<std::size_t>(sub.m);
    // formatvalue may use up to 32 bytes of room past where it writes.
    std::unique_ptr<char[]> line(new (std::nothrow) char[widestinteger + 1 + m * widestvalue + 32]);
    if (!line) return ENOMEM;
    char* end = std::to_chars(line.get(), line.get() + widestinteger, sub.m).ptr;
    *end++ = '\n';
    if (int errnum = writeoutput(out, line.get(), static_cast<std::size_t>(end - line.get()))) return errnum;
    for (std::size_t row = 0; row < m; ++row) {
        end = std::to_chars(line.get(), line.get() + widestinteger, sub.ids[row]).ptr;
        const double* values = sub.values.get() + row * m;
        for (std::size_t column = 0; column < m; ++column) {
            *end++ = '\t';
            end = formatvalue(end, values[column]);
        }
        *end++ = '\n';
        if (int errnum = writeoutput(out, line.get(), static_cast<std::size_t>(end - line.get()))) return errnum;
    }
    return 0;
}

}  // namespace

int writesubmatrix(const std::string& path, const itemmatrix& sub, const fileidentity& input) {
    outputfile out;
    if (int errnum = openoutput(path, input, out)) return errnum;
    return closeoutput(out, writelines(out, sub));
}
