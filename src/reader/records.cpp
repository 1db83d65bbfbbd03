#include "reader/records.hpp"

#include <algorithm>

#include "numbers/sixdigits.hpp"
#include "numbers/valuewindow.hpp"
#include "common/fastcounts.hpp"

namespace {

// The values of one record as they are read.
struct valuerow {
    int32_t record;
    int32_t n;
    const int32_t* nextkept;  // the next column to keep; n when no more are
    double* kept;             // where the next kept value goes
    bool boxed;               // kept values may be held as their six digits
    uint64_t boxes = 0;       // and how many are
};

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
// Built into each of the row loops below, as the build targets and with AVX2.
template <bool wide>
[[gnu::always_inline]] inline bool takewindow(fastcursor& cursor, valuerow& row, int32_t& column) {
    const char* window = cursor.at;
    int64_t line = cursor.line;
    while (isspacebyte(*window)) {
        line += *window == '\n';
        ++window;
    }
    // The padding after the buffer's end keeps the window's loads inside it.
#if defined(SUBMATRIX_WIDE)
    byteclasses classes = wide ? classifyavx2(window) : classify(window);
#else
    byteclasses classes = classify(window);
#endif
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
        bool boxed = keep && row.boxed && quick.status == quickstatus::taken &&
                     readboxed(start, cursor.end, value) == start + quick.length;
        if (quick.status != quickstatus::taken || start + quick.length >= cursor.end ||
            (!boxed && (keep || quick.nearlimit) && !convertdouble(start, quick.length, value))) {
            if (offset > 0) cursor = {start, cursor.end, line};
            return false;
        }
        if (keep) {
            *row.kept++ = value;
            ++row.nextkept;
            row.boxes += boxed ? 1 : 0;
        }
        offset += quick.length + quick.gap;
    }
    cursor = {window + offset, cursor.end, line};
    return true;
}

// Reads the values of a record: most a window at a time, and any value that
// the window cannot take through readvalue, which reads on or says what is wrong.
template <bool wide>
[[gnu::always_inline]] inline readfailure readrowwith(matrixinput& input, valuerow& row) {
    int32_t column = 0;
    // Counted once a record: a table of n records has n values in each.
    uint64_t windows = 0;
    while (column < row.n) {
        const char* bytes = input.buffer.data();
        fastcursor cursor{bytes + input.pos, bytes + input.end, input.line};
        while (column < row.n && takewindow<wide>(cursor, row, column)) ++windows;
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
    countfast(fastcount.windows, windows);
    countfast(fastcount.sixdigits, row.boxes);
    return {};
}

readfailure readrow(matrixinput& input, valuerow& row) { return readrowwith<false>(input, row); }

#if defined(SUBMATRIX_WIDE)
SUBMATRIX_WIDETARGET readfailure readrowwide(matrixinput& input, valuerow& row) {
    return readrowwith<true>(input, row);
}
#else
readfailure readrowwide(matrixinput& input, valuerow& row) { return readrow(input, row); }
#endif

// Reads the identifier and the name that open record `record`.
readfailure readidentity(matrixinput& input, int32_t& id, int32_t record, int32_t n) {
    if (readfailure failure = readidentifier(input, id, record, n); failure.kind != readerror::none)
        return failure;
    if (!skipword(input)) return ended(input, readerror::shorttable, record, n);
    return {};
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

readfailure notenoughmemory(std::size_t m) {
    readfailure failure;
    failure.kind = readerror::notenoughmemory;
    failure.wanted = static_cast<int64_t>(m);
    return failure;
}

namespace {

// Hands on the rows held; the ring is then empty.
void passrows(const rowhandoff& handoff, keptrows& rows, std::size_t end) {
    handoff.take(handoff.taker, rows, rows.from, end);
    rows.from = end;
}

}  // namespace

readfailure readinorder(matrixinput& input, int32_t n, std::span<const int32_t> chosen, const rowhandoff& handoff) {
    // The chosen columns, then n: a mark no column reaches, which is also where
    // a row that is not kept starts looking.
    std::vector<int32_t> keptcolumns(chosen.begin(), chosen.end());
    keptcolumns.push_back(n);
    const int32_t* nocolumns = &keptcolumns.back();
    // The rows of one batch of text are held, then formatted together: reading
    // and formatting each keep their loops hot for a while.
    keptrows rows;
    if (!startrows(rows, chosen, std::min(chosen.size(), handoff.grouprows))) return notenoughmemory(chosen.size());
    rows.boxed = handoff.boxable;
    std::size_t nextrow = 0;
    bool wide = widewindows();
    for (int32_t record = 0; record < n; ++record) {
        bool keeprow = nextrow < chosen.size() && chosen[nextrow] == record;
        int32_t id = 0;
        if (readfailure failure = readidentity(input, id, record, n); failure.kind != readerror::none)
            return failure;
        valuerow row{record, n, keeprow ? keptcolumns.data() : nocolumns, rowof(rows, nextrow), rows.boxed};
        readfailure failure = wide ? readrowwide(input, row) : readrow(input, row);
        if (failure.kind != readerror::none) return failure;
        if (keeprow) {
            idof(rows, nextrow) = id;
            if (++nextrow - rows.from == rows.capacity) passrows(handoff, rows, nextrow);
        }
    }
    passrows(handoff, rows, nextrow);
    return {};
}
