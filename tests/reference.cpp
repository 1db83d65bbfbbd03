/*
 * Reads tables and numbers in plain sequential steps and holds the library's answers against that
 * reading. The number readers first measure how much of the text has the shape of a number, then
 * have the C library convert just that much; the table reader moves one cursor over the text and
 * stops at the first fault. The checks return an empty string on agreement and otherwise a message
 * that tells the difference. The widest of them compares failures first, then reads with several
 * threads, and only then the kept values and the written bytes. Doubles are compared by their
 * bits, so 0 and -0 count as different.
 */
#include "reference.hpp"

#include <locale.h>

#include <algorithm>
#include <bit>
#include <cerrno>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>

#include "itemselection.hpp"
#include "support.hpp"

namespace {

// Messages show at most this many bytes of the field they name.
constexpr std::size_t foundbytes = 40;

// Spelled out so that the process's locale has no say in it. A zero byte is not white space here,
// so it counts as part of a word.
bool isspacechar(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f'; }
bool isdigitchar(char c) { return c >= '0' && c <= '9'; }

// How far text goes on as the start of a number, and whether that much is a
// whole number.
struct shape {
    // Set even when `whole` is false: a malformed number reports how far it got, as "1e+" does
    // with length 3.
    std::size_t length;
    bool whole;
};

// Takes one optional sign, then digits as far as they go: "-12x" gives length 3 and whole, a lone
// "+" gives length 1 and not whole.
shape integershape(std::string_view text) {
    std::size_t k = 0;
    if (k < text.size() && (text[k] == '+' || text[k] == '-')) ++k;
    std::size_t firstdigit = k;
    while (k < text.size() && isdigitchar(text[k])) ++k;
    // A sign alone moves `k` but not past `firstdigit`, so at least one digit is needed.
    return {k, k > firstdigit};
}

// Where a decimal number is after each of its characters. `point` is a point
// with no digit before it; a point after digits goes straight to `fraction`.
enum class part { start, sign, point, integer, fraction, mark, marksign, exponent, done };

// One step of the number's grammar. `done` means that `c` does not belong to the number; the
// caller then keeps the state it had, which tells whether the number was complete.
part after(part state, char c) {
    bool digit = isdigitchar(c);
    bool sign = c == '+' || c == '-';
    bool mark = c == 'e' || c == 'E';
    switch (state) {
        case part::start: return sign ? part::sign : digit ? part::integer : c == '.' ? part::point : part::done;
        case part::sign: return digit ? part::integer : c == '.' ? part::point : part::done;
        // A point with no digit before it needs one after it: "." is no number and ".5" is one,
        // while "5." is already complete in `fraction`.
        case part::point: return digit ? part::fraction : part::done;
        case part::integer:
            return digit ? part::integer : c == '.' ? part::fraction : mark ? part::mark : part::done;
        case part::fraction: return digit ? part::fraction : mark ? part::mark : part::done;
        case part::mark: return sign ? part::marksign : digit ? part::exponent : part::done;
        // Once the exponent's sign is read only digits may follow, as after its first digit; the
        // two states differ only in that `marksign` is not a complete number.
        case part::marksign:
        case part::exponent: return digit ? part::exponent : part::done;
        case part::done: break;
    }
    return part::done;
}

// Goes as far as the grammar allows and never steps back: "1e" has length 2 and is malformed, not
// the number 1 followed by "e". "5-6" stops at the minus with length 1 and is whole, which leaves
// "-6" to be read as the next field.
shape doubleshape(std::string_view text) {
    part state = part::start;
    std::size_t k = 0;
    for (; k < text.size(); ++k) {
        part next = after(state, text[k]);
        if (next == part::done) break;
        state = next;
    }
    return {k, state == part::integer || state == part::fraction || state == part::exponent};
}

// The locale is made once, on first use, and kept until the process ends. With it the decimal
// point is '.' whatever locale the process has set.
locale_t clocale() {
    static const locale_t c = newlocale(LC_ALL_MASK, "C", nullptr);
    return c;
}

// For a disagreement between the shape measured here and the C library: the reference itself can
// then not be relied on, so the run ends instead of returning a result.
[[noreturn]] void broken(const char* what) {
    std::fprintf(stderr, "reference reader: %s\n", what);
    std::abort();
}

}  // namespace

scannedinteger referenceinteger(std::string_view text) {
    shape number = integershape(text);
    if (!number.whole) return {numberscan::malformed, number.length, 0};
    // The copy ends the number with a zero byte, which a string_view does not promise and strtoll
    // needs.
    std::string digits(text.substr(0, number.length));
    char* end = nullptr;
    // strtoll sets errno on overflow but does not clear it on success, so an old ERANGE would be
    // taken for this number's.
    errno = 0;
    long long value = std::strtoll(digits.c_str(), &end, 10);
    if (end != digits.c_str() + digits.size()) broken("strtoll stopped inside an integer");
    // Two limits are at work: ERANGE catches what is beyond 64 bits, the comparisons what fits 64
    // bits but not 32, such as 2147483648. The length is still that of the whole number, 10 in
    // this case.
    if (errno == ERANGE || value < INT32_MIN || value > INT32_MAX) return {numberscan::outofrange, number.length, 0};
    return {numberscan::ok, number.length, static_cast<int32_t>(value)};
}

scanneddouble referencedouble(std::string_view text) {
    shape number = doubleshape(text);
    if (!number.whole) return {numberscan::malformed, number.length, 0.0};
    // Only the measured text goes to strtod, which by itself would also take "inf", "nan" and
    // hexadecimal. Of "0x10" just the "0" is read, with length 1. It also means that an infinity
    // below can come only from overflow.
    std::string digits(text.substr(0, number.length));
    char* end = nullptr;
    double value = strtod_l(digits.c_str(), &end, clocale());
    if (end != digits.c_str() + digits.size()) broken("strtod stopped inside a number");
    // strtod gives the nearest double on underflow, and infinity only beyond the finite doubles.
    if (std::isinf(value)) return {numberscan::outofrange, number.length, 0.0};
    return {numberscan::ok, number.length, value};
}

// ---- the table --------------------------------------------------------------

namespace {

// `pos` may have moved over white space that follows the last field, while `lastend` stays at that
// field's end; it is what lets a fault at the end of the input name the last field's line and not
// the last blank one.
struct cursor {
    std::string_view text;
    std::size_t pos = 0;
    std::size_t lastend = 0;  // just past the last field read
};

// Lines count from 1, by the line feeds before `pos`. It scans from the start of the text each
// time, which is cheap enough as it is called only when a read fails.
int64_t lineat(std::string_view text, std::size_t pos) {
    return 1 + std::count(text.begin(), text.begin() + static_cast<std::ptrdiff_t>(pos), '\n');
}

// False when only white space is left.
bool skipspaces(cursor& at) {
    while (at.pos < at.text.size() && isspacechar(at.text[at.pos])) ++at.pos;
    return at.pos < at.text.size();
}

bool skipword(cursor& at) {
    // When no word is left, `lastend` stays at the field before, as the message of an early end
    // needs.
    if (!skipspaces(at)) return false;
    while (at.pos < at.text.size() && !isspacechar(at.text[at.pos])) ++at.pos;
    at.lastend = at.pos;
    return true;
}

// The field at the cursor is wrong, or missing at the end of the input; then
// the line is that of the last field, as for an input that ends early.
readfailure wrongfield(const cursor& at, readerror kind) {
    readfailure failure;
    failure.kind = kind;
    // At the end of the input after blank lines, `pos` would give a later line than the last
    // field's. With no field read at all `lastend` is 0 and the line is 1.
    failure.line = lineat(at.text, at.pos < at.text.size() ? at.pos : at.lastend);
    std::size_t end = at.pos;
    while (end < at.text.size() && !isspacechar(at.text[end]) && end - at.pos < foundbytes) ++end;
    // Empty when the input ended, since there is then no byte between `pos` and `end`.
    failure.found = std::string(at.text.substr(at.pos, end - at.pos));
    return failure;
}

// The input ended early; the line is that of the last field.
readfailure endedearly(const cursor& at, readerror kind, int64_t done, int64_t wanted) {
    readfailure failure;
    failure.kind = kind;
    failure.line = lineat(at.text, at.lastend);
    failure.done = done;
    failure.wanted = wanted;
    return failure;
}

// Moves by the number's length, not to the next white space, so what is glued to a number stays
// for the next field: "20b" is the identifier 20 and the name "b".
void advance(cursor& at, std::size_t length) {
    at.pos += length;
    at.lastend = at.pos;
}

// Stops at the first fault and returns it, with the records read so far left in `table`, the last
// perhaps without all its values. Text after the last record is not looked at. A count of 0 still
// wants one label, then gives an empty table.
readfailure readtable(cursor& at, referencetable& table) {
    if (!skipspaces(at)) return wrongfield(at, readerror::nocount);
    scannedinteger count = referenceinteger(at.text.substr(at.pos));
    if (count.status == numberscan::malformed) return wrongfield(at, readerror::nocount);
    if (count.status == numberscan::outofrange) return wrongfield(at, readerror::countrange);
    if (count.value < 0) return wrongfield(at, readerror::negativecount);
    advance(at, count.length);
    // A label for the name column and one for each value column.
    int64_t labels = int64_t{count.value} + 1;
    for (int64_t label = 0; label < labels; ++label)
        if (!skipword(at)) return endedearly(at, readerror::shortheader, label, labels);
    // Set only once the whole header is read; a fault in the header leaves it as it was.
    table.n = count.value;
    for (int32_t record = 0; record < table.n; ++record) {
        // `record` is the number of complete records before this one, so an end anywhere inside
        // the third record of three reports 2 of 3.
        if (!skipspaces(at)) return endedearly(at, readerror::shorttable, record, table.n);
        scannedinteger id = referenceinteger(at.text.substr(at.pos));
        if (id.status == numberscan::malformed) return wrongfield(at, readerror::badidentifier);
        if (id.status == numberscan::outofrange) return wrongfield(at, readerror::identifierrange);
        advance(at, id.length);
        if (!skipword(at)) return endedearly(at, readerror::shorttable, record, table.n);
        // Added after the name is found, so an identifier with nothing behind it is not kept.
        table.ids.push_back(id.value);
        for (int32_t column = 0; column < table.n; ++column) {
            if (!skipspaces(at)) return endedearly(at, readerror::shorttable, record, table.n);
            scanneddouble value = referencedouble(at.text.substr(at.pos));
            if (value.status == numberscan::malformed) return wrongfield(at, readerror::badvalue);
            if (value.status == numberscan::outofrange) return wrongfield(at, readerror::valuerange);
            advance(at, value.length);
            // Values are appended row by row, so that of record r and column c lies at r * n + c,
            // the place the checks look it up.
            table.values.push_back(value.value);
        }
    }
    return {};
}

}  // namespace

// A failure is told in the result's `failure`; it has to be looked at before the values are used.
referencetable referenceread(std::string_view text) {
    referencetable table;
    cursor at{text};
    table.failure = readtable(at, table);
    return table;
}

// `chosen` holds positions in the table, not identifiers, and picks both rows and columns. With
// identifiers 10, 20, 30, values 1 to 9 row by row and chosen 0 and 2, the text is "2", "10 1 3"
// and "30 7 9" on lines of their own, with tabs between the fields.
std::string referencesubmatrix(const std::vector<int32_t>& ids, const std::vector<double>& values, int32_t n,
                               std::span<const int32_t> chosen) {
    std::string text = std::to_string(chosen.size()) + "\n";
    for (int32_t row : chosen) {
        text += std::to_string(ids[static_cast<std::size_t>(row)]);
        for (int32_t column : chosen) {
            char value[32];
            // The index is worked out in size_t, as row times n can exceed 32 bits.
            std::snprintf(value, sizeof value, "\t%g",
                          values[static_cast<std::size_t>(row) * static_cast<std::size_t>(n) +
                                 static_cast<std::size_t>(column)]);
            text += value;
        }
        text += "\n";
    }
    return text;
}

// ---- checks ---------------------------------------------------------------

namespace {

// Bytes as a message shows them: printable ASCII as it is, the rest as \xHH.
std::string escaped(std::string_view bytes, std::size_t limit = 80) {
    std::string text;
    for (char c : bytes.substr(0, limit)) {
        // Through unsigned char, as a negative char would be widened with its sign and print more
        // than two hex digits.
        auto byte = static_cast<unsigned char>(c);
        // The backslash is escaped too, so that a literal "\x41" in the input cannot be mistaken
        // for an escaped byte.
        if (byte >= 0x20 && byte < 0x7f && c != '\\') {
            text += c;
        } else {
            char hex[8];
            std::snprintf(hex, sizeof hex, "\\x%02X", byte);
            text += hex;
        }
    }
    // `limit` counts bytes of the input, not of the escaped text, which can be up to four times as
    // long.
    if (bytes.size() > limit) text += "...";
    return text;
}

// Compares the parts and not just the message made from them, so a wrong `done` or `found` is
// noticed even where the message does not show it.
bool samefailure(const readfailure& a, const readfailure& b) {
    return a.kind == b.kind && a.line == b.line && a.found == b.found && a.done == b.done && a.wanted == b.wanted &&
           a.errnum == b.errnum && a.detail == b.detail;
}

const char* statusname(numberscan status) {
    switch (status) {
        case numberscan::ok: return "ok";
        case numberscan::malformed: return "malformed";
        case numberscan::outofrange: return "outofrange";
    }
    // Reached only by a value that is none of the enumerators.
    return "?";
}

// Leaves the value out unless the scan succeeded, so callers may pass whatever a failed scan
// holds.
std::string showscan(numberscan status, std::size_t length, const std::string& value) {
    return std::string(statusname(status)) + " length " + std::to_string(length) +
           (status == numberscan::ok ? " value " + value : "");
}

std::string showdouble(double value) {
    char text[64];
    // Seventeen digits tell any two different finite doubles apart, and %a shows the exact bits of
    // the fraction and exponent.
    std::snprintf(text, sizeof text, "%.17g (%a)", value, value);
    return text;
}

// The choice is ascending, distinct, below n, and as long as it should be.
bool soundchoice(const std::vector<int32_t>& chosen, int32_t n, int32_t count) {
    // A count above n asks for all n items. A negative count matches no size, so it is never
    // sound.
    if (static_cast<int64_t>(chosen.size()) != std::min(n, count)) return false;
    for (std::size_t k = 0; k < chosen.size(); ++k)
        if (chosen[k] < 0 || chosen[k] >= n || (k > 0 && chosen[k - 1] >= chosen[k])) return false;
    return true;
}

}  // namespace

std::string showfailure(const readfailure& failure) {
    if (failure.kind == readerror::none) return "no failure";
    return "kind " + std::to_string(static_cast<int>(failure.kind)) + " line " + std::to_string(failure.line) +
           " found '" + escaped(failure.found) + "' done " + std::to_string(failure.done) + " wanted " +
           std::to_string(failure.wanted) + " errnum " + std::to_string(failure.errnum) + " detail '" +
           failure.detail + "' (" + describe(failure, "table") + ")";
}

const std::vector<readsettings>& parallelsettings() {
    // Built on first use and kept until the process ends, so the reference returned stays valid.
    static const std::vector<readsettings> settings = {
        {2, 16, 256}, {3, 24, 200}, {8, 64, 512}, {3, 1, 64},
    };
    return settings;
}

std::string showsettings(const readsettings& settings) {
    return "threads " + std::to_string(settings.threads) + " chunk " + std::to_string(settings.chunksize) +
           " block " + std::to_string(settings.blocksize);
}

namespace {

// A table read by the library, keeping the items chosen.
struct libraryread {
    readfailure failure;
    int32_t n = 0;
    std::vector<int32_t> chosen;
    // Filled only when the header was read, the choice was sound and the reading went on.
    keptmatrix sub;
};

// The table read from an opened input with these settings, keeping `count`
// items chosen with `seed`.
libraryread readfrom(matrixinput& input, int32_t count, int32_t seed, const readsettings& settings) {
    libraryread read;
    // The header comes first because the choice needs the item count; the records are then read
    // from where the header ended.
    read.failure = readtableheader(input, read.n);
    if (read.failure.kind == readerror::none) {
        read.chosen = chooseitems(read.n, count, seed);
        // An unsound choice is not handed to the reader. `failure` then stays at none with nothing
        // read, which is why checkrun tests the choice again before it compares anything.
        if (soundchoice(read.chosen, read.n, count))
            read.failure = readkept(input, read.n, read.chosen, read.sub, settings);
    }
    // Closes the input on success and failure alike, so callers that pass an input here do not
    // close it themselves.
    closeinput(input);
    return read;
}

libraryread readfrommemory(std::string_view table, int32_t count, int32_t seed, const readsettings& settings) {
    matrixinput input;
    // The input is given a view of the table's bytes, which must last until the read is over; it
    // is, before this returns.
    openmemory(std::span<const char>(table.data(), table.size()), input);
    return readfrom(input, count, seed, settings);
}

// The same, the table read from a file at `path`, which it is written to:
// a run that keeps few rows reads a file as a stream of chunks.
libraryread readfromfile(std::string_view table, const std::string& path, int32_t count, int32_t seed,
                         const readsettings& settings) {
    putfile(path, std::string(table));
    matrixinput input;
    if (readfailure failure = openinput(path, input); failure.kind != readerror::none) {
        // This path never gets to readfrom, which otherwise does the closing.
        closeinput(input);
        libraryread read;
        read.failure = failure;
        return read;
    }
    return readfrom(input, count, seed, settings);
}

// Where a read with several threads differs from the one with one thread.
std::string comparereads(const libraryread& one, const libraryread& many) {
    if (!samefailure(one.failure, many.failure))
        return "one thread: " + showfailure(one.failure) + "\nseveral: " + showfailure(many.failure);
    // After the same failure on both sides there are no complete values to compare.
    if (one.failure.kind != readerror::none) return {};
    if (one.sub.ids != many.sub.ids) return "the identifiers differ";
    for (std::size_t k = 0; k < one.sub.values.size(); ++k)
        if (std::bit_cast<uint64_t>(one.sub.values[k]) != std::bit_cast<uint64_t>(many.sub.values[k]))
            return "value " + std::to_string(k) + ": " + showdouble(one.sub.values[k]) + " with one thread, " +
                   showdouble(many.sub.values[k]) + " with several";
    return {};
}

}  // namespace

// Needs no reference: it only asks that the settings agree with each other, and stops at the first
// that does not.
std::string checkparallel(std::string_view table, int32_t count, int32_t seed) {
    libraryread one = readfrommemory(table, count, seed, {});
    for (const readsettings& settings : parallelsettings())
        if (std::string problem = comparereads(one, readfrommemory(table, count, seed, settings)); !problem.empty())
            return showsettings(settings) + ": " + problem;
    return {};
}

std::string checkrun(std::string_view table, int32_t count, int32_t seed, const std::string& outpath) {
    referencetable expected = referenceread(table);
    libraryread read = readfrommemory(table, count, seed, {});
    int32_t n = read.n;
    const std::vector<int32_t>& chosen = read.chosen;
    const keptmatrix& sub = read.sub;
    const readfailure& failure = read.failure;
    // First of the checks, since an unsound choice leaves the records unread and the comparisons
    // after it would report something misleading.
    if (failure.kind == readerror::none && !soundchoice(chosen, n, count))
        return "chooseitems(" + std::to_string(n) + ", " + std::to_string(count) + ", " + std::to_string(seed) +
               ") is not a sound choice";
    if (!samefailure(failure, expected.failure))
        return "the tool: " + showfailure(failure) + "\nthe reference: " + showfailure(expected.failure);
    for (const readsettings& settings : parallelsettings())
        if (std::string problem = comparereads(read, readfrommemory(table, count, seed, settings)); !problem.empty())
            return showsettings(settings) + ": " + problem;
    // Keeping few, from a file: the stream of chunks, where the blocks take
    // over; two of the settings, two threads and eight, as each file costs a write.
    if (n > 0 && keepsfew(chosen.size(), n)) {
        tempfolder folder;
        std::string tablepath = (folder.path / "table").string();
        for (const readsettings& settings : {readsettings{2, 16, 256}, readsettings{8, 64, 512}})
            if (std::string problem = comparereads(read, readfromfile(table, tablepath, count, seed, settings));
                !problem.empty())
                return showsettings(settings) + ", from a file: " + problem;
    }
    // Both readers have failed in the same way by now, which is agreement: nothing was kept or is
    // to be written.
    if (failure.kind != readerror::none) return {};

    if (n != expected.n) return "the item count differs";
    // The loops below index by these sizes, so they must hold before any value is looked at.
    if (sub.ids.size() != chosen.size() || sub.values.size() != chosen.size() * chosen.size())
        return "the sub-matrix does not hold the chosen items";
    auto items = static_cast<std::size_t>(n);
    for (std::size_t row = 0; row < chosen.size(); ++row) {
        auto record = static_cast<std::size_t>(chosen[row]);
        if (sub.ids[row] != expected.ids[record])
            return "row " + std::to_string(row) + ": identifier " + std::to_string(sub.ids[row]) + ", the table has " +
                   std::to_string(expected.ids[record]);
        for (std::size_t column = 0; column < chosen.size(); ++column) {
            double got = sub.values[row * chosen.size() + column];
            // The sub-matrix is indexed by place in the choice, the reference by place in the
            // table. With n 3 and chosen 0 and 2, row 1 and column 0 compare `sub.values[2]` with
            // `expected.values[6]`.
            double want = expected.values[record * items + static_cast<std::size_t>(chosen[column])];
            if (std::bit_cast<uint64_t>(got) != std::bit_cast<uint64_t>(want))
                return "row " + std::to_string(row) + " column " + std::to_string(column) + ": " + showdouble(got) +
                       ", the table has " + showdouble(want);
        }
    }

    if (int errnum = writekept(outpath, sub)) return std::string("writekept: ") + std::strerror(errnum);
    std::string written = slurpfile(outpath);
    // Made from the reference's values, not the library's, so the whole path from text to written
    // bytes is covered.
    std::string wanted = referencesubmatrix(expected.ids, expected.values, n, chosen);
    if (written != wanted) return "written '" + escaped(written, 400) + "'\nexpected '" + escaped(wanted, 400) + "'";
    return {};
}

// The first byte becomes the result's first member, the next four the seed, lowest byte first, and
// the rest the text. Bytes 2, 3, 0, 0, 0, 'x' give 2, seed 3 and "x". An input shorter than five
// bytes has zeros for those missing and an empty text.
fuzzinput decodefuzzinput(std::string_view bytes) {
    constexpr std::size_t headbytes = 5;
    unsigned char head[headbytes] = {};
    std::size_t skip = std::min(bytes.size(), headbytes);
    std::memcpy(head, bytes.data(), skip);
    // Widened to 32 unsigned bits before the shift, as a byte of 128 or more shifted by 24 would
    // not fit an int. Four bytes of 0xFF give the seed -1.
    uint32_t seed = uint32_t{head[1]} | uint32_t{head[2]} << 8 | uint32_t{head[3]} << 16 | uint32_t{head[4]} << 24;
    return {head[0], static_cast<int32_t>(seed), std::string(bytes.substr(skip))};
}

// The library's scanners get only a pointer, so the text must be followed by a readable byte that
// ends a number, such as a zero. Problems are gathered rather than returned at the first, so one
// message shows which of the three scanners disagree.
std::string checknumbers(std::string_view text) {
    std::string problem;
    scannedinteger integer = scaninteger(text.data());
    scannedinteger integerwanted = referenceinteger(text);
    if (integer.status != integerwanted.status || integer.length != integerwanted.length ||
        (integer.status == numberscan::ok && integer.value != integerwanted.value))
        problem += "scaninteger: " + showscan(integer.status, integer.length, std::to_string(integer.value)) +
                   ", the reference: " +
                   showscan(integerwanted.status, integerwanted.length, std::to_string(integerwanted.value)) + "\n";
    scanneddouble number = scandouble(text.data());
    scanneddouble numberwanted = referencedouble(text);
    if (number.status != numberwanted.status || number.length != numberwanted.length ||
        (number.status == numberscan::ok &&
         std::bit_cast<uint64_t>(number.value) != std::bit_cast<uint64_t>(numberwanted.value)))
        problem += "scandouble: " + showscan(number.status, number.length, showdouble(number.value)) +
                   ", the reference: " + showscan(numberwanted.status, numberwanted.length, showdouble(numberwanted.value)) +
                   "\n";
    // A value that is not kept is only checked, by other code than a kept one.
    scanneddouble checked = checkdouble(text.data());
    // Only status and length can be compared here: 1e999 must be out of range with length 5,
    // though no value is asked for.
    if (checked.status != numberwanted.status || checked.length != numberwanted.length)
        problem += "checkdouble: " + showscan(checked.status, checked.length, "unread") + ", the reference: " +
                   showscan(numberwanted.status, numberwanted.length, showdouble(numberwanted.value)) + "\n";
    if (!problem.empty()) problem = "on '" + escaped(text) + "'\n" + problem;
    return problem;
}
