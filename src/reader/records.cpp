#include "reader/records.hpp"

#include <algorithm>
#include <charconv>
#include <string_view>

#include "common/fastcounts.hpp"
#include "numbers/sixdigits.hpp"
#include "numbers/valuewindow.hpp"
#include "numbers/whitespace.hpp"

namespace {

// The values of one record as they are read: columns up to `end`.
struct valuerow {
    int32_t end;
    const int32_t* nextkept;  // the next column to keep: rows.columns, whose last is beyond every column
    double* kept;             // where the next kept value goes
    bool boxed;               // kept values may be held as their six digits
    rowtext* text = nullptr;  // where kept values go as text instead, for keptform::text
    uint64_t boxes = 0;       // and how many are
    uint64_t skips = 0;       // windows whose values were stepped over at once
};

// The cursor of the fast path, held in locals.
struct fastcursor {
    const char* at;
    const char* end;
    int64_t line;
};

// Steps over the values before column `limit` a window at a time, while each
// window's values can be stepped over together; the number of windows. A loop
// of its own, with little to hold, since most of a table that keeps few
// values goes through it.
template <bool wide>
[[gnu::always_inline]] inline uint64_t stepwindows(fastcursor& cursor, int32_t& column, int32_t limit) {
    const char* at = cursor.at;
    int64_t line = cursor.line;
    int32_t reached = column;
    uint64_t windows = 0;
    while (reached < limit) {
        int64_t windowline = line;
        const char* window = afterspace(at, windowline);
        uint32_t length = 0;
        uint32_t skipped = skipplain(classifywindow<wide>(window), static_cast<uint64_t>(cursor.end - window),
                                     static_cast<uint32_t>(limit - reached), length);
        if (skipped == 0) break;
        reached += static_cast<int32_t>(skipped);
        at = window + length;
        line = windowline;
        ++windows;
    }
    cursor = {at, cursor.end, line};
    column = reached;
    return windows;
}

// Takes the values that the 64-byte window after the white space at the cursor
// holds, advancing `column`, where they could not all be stepped over: one is
// kept, or not all are plain. False when the value at the cursor must be read
// byte by byte: it reaches the end of the buffer, or is not plain, or wrong.
// The cursor is then left before that value's white space, which may run to
// the end of the input, where the line must stay that of the last field.
// Built into each of the loops below, as the build targets and with AVX2.
template <bool wide>
[[gnu::always_inline]] inline bool takewindow(fastcursor& cursor, valuerow& row, int32_t& column) {
    int64_t line = cursor.line;
    const char* window = afterspace(cursor.at, line);
    byteclasses classes = classifywindow<wide>(window);
    uint32_t length = 0;
    auto available = static_cast<uint64_t>(cursor.end - window);
    // A window of plain numbers alone, one to keep among them: their shape is
    // checked all at once, as skipplain checks it, and each kept one is read
    // where its bit says it starts.
    if (uint32_t plain = skipplain(classes, available, windowsize, length)) {
        uint64_t starts = classes.number & ~(classes.number << 1);
        uint32_t count = 0;
        for (; count < plain && column < row.end; ++count, ++column) {
            auto at = static_cast<uint32_t>(std::countr_zero(starts));
            starts &= starts - 1;
            if (column != *row.nextkept) continue;
            const char* start = window + at;
            auto size = static_cast<uint32_t>(std::countr_zero(~classes.number & (~uint64_t{0} << at))) - at;
            ++row.nextkept;
            // A plain number is sound as it stands: its text is kept as it is.
            if (row.text) {
                addvaluetext(*row.text, start, size);
                continue;
            }
            double value = 0.0;
            bool boxed = row.boxed && readboxed(start, cursor.end, value) == start + size;
            if (!boxed && !convertdouble(start, size, value)) {
                // The byte-by-byte way reads it from here, and says what is wrong.
                --row.nextkept;
                cursor = {start, cursor.end, line};
                return false;
            }
            *row.kept++ = value;
            row.boxes += boxed ? 1 : 0;
        }
        // Stopped at the row's end, the next field is the next number of the window.
        cursor = {count < plain ? window + std::countr_zero(starts) : window + length, cursor.end, line};
        return true;
    }
    uint32_t offset = 0;
    for (; column < row.end && offset < windowsize; ++column) {
        const char* start = window + offset;
        quickvalue quick = measurequick(classes, offset);
        // A field cut by the window's end, or white space other than blanks: classify afresh.
        if (offset > 0 && (quick.status == quickstatus::windowend ||
                           (quick.status == quickstatus::other && isspacebyte(*start))))
            break;
        bool keep = column == *row.nextkept;
        // A value kept as text is converted only to be checked, as one stepped over is.
        bool keepnumber = keep && !row.text;
        double value = 0.0;
        bool boxed = keepnumber && row.boxed && quick.status == quickstatus::taken &&
                     readboxed(start, cursor.end, value) == start + quick.length;
        if (quick.status != quickstatus::taken || start + quick.length >= cursor.end ||
            (!boxed && (keepnumber || quick.nearlimit) && !convertdouble(start, quick.length, value))) {
            if (offset > 0) cursor = {start, cursor.end, line};
            return false;
        }
        if (keep) {
            if (row.text)
                addvaluetext(*row.text, start, quick.length);
            else
                *row.kept++ = value;
            ++row.nextkept;
            row.boxes += boxed ? 1 : 0;
        }
        offset += quick.length + quick.gap;
    }
    cursor = {window + offset, cursor.end, line};
    return true;
}

// Takes values from the windows at the cursor while they can; the number of
// windows taken.
template <bool wide>
[[gnu::always_inline]] inline uint64_t takewindows(fastcursor& cursor, valuerow& row, int32_t& column) {
    uint64_t windows = 0;
    while (column < row.end) {
        uint64_t stepped = stepwindows<wide>(cursor, column, std::min(*row.nextkept, row.end));
        windows += stepped;
        row.skips += stepped;
        if (column == row.end) break;
        if (!takewindow<wide>(cursor, row, column)) break;
        ++windows;
    }
    return windows;
}

uint64_t takewindowsbase(fastcursor& cursor, valuerow& row, int32_t& column) {
    return takewindows<false>(cursor, row, column);
}

#if defined(SUBMATRIX_WIDE)
SUBMATRIX_WIDETARGET uint64_t takewindowswide(fastcursor& cursor, valuerow& row, int32_t& column) {
    return takewindows<true>(cursor, row, column);
}
#endif

uint64_t takefromwindows(fastcursor& cursor, valuerow& row, int32_t& column, bool wide) {
#if defined(SUBMATRIX_WIDE)
    if (wide) return takewindowswide(cursor, row, column);
#endif
    (void)wide;
    return takewindowsbase(cursor, row, column);
}

// What both readers of a record's values start from: the row the record is
// kept in, or none, and the column the reading begins at. Values kept as
// text go to `text`: the row's own, or the tail of it a stage reads apart.
valuerow rowfrom(const keptrows& rows, std::size_t k, int64_t column, int64_t end, rowtext* text) {
    valuerow row{static_cast<int32_t>(end), rows.columns.get() + rows.m, nullptr, rows.boxed};
    if (k < rows.m) {
        std::size_t at = rowsbefore(rows, column);
        row.nextkept = rows.columns.get() + at;
        if (keepsvaluetext(rows))
            row.text = text;
        else
            row.kept = rowof(rows, k) + at;
    }
    return row;
}

// Starts row k's text with its identifier's.
void startidentifiertext(const keptrows& rows, std::size_t k, const char* identifier, std::size_t size) {
    startrowtext(textof(rows, k), identifier, size);
}

// An integer identifier kept as text: in decimal, as the table output writes it.
void keepintegeridentifier(const keptrows& rows, std::size_t k, int32_t id) {
    if (!keepsidentifiertext(rows)) {
        idof(rows, k) = id;
        return;
    }
    char digits[16];
    char* end = std::to_chars(digits, digits + sizeof digits, id).ptr;
    startidentifiertext(rows, k, digits, static_cast<std::size_t>(end - digits));
}

// Whether a record's word identifier is what the grammar wants at its place:
// lsmat's rows bear the header's labels, in its order.
bool labelfits(const tablegrammar& grammar, int64_t record, std::string_view word) {
    return grammar.labels == nullptr || labelof(*grammar.labels, static_cast<std::size_t>(record)) == word;
}

// ---- the cursor's reader ------------------------------------------------------

// Reads the fields the walk hands it from the cursor; any failure is kept in
// `failure`, and ends the walk.
struct cursorreader {
    matrixinput& input;
    const tablegrammar& grammar;
    keptrows& rows;
    bool tillend;
    bool wide = widewindows();
    readfailure failure;
    uint64_t windows = 0;
    uint64_t boxes = 0;
    uint64_t skips = 0;
    std::string word;  // the last word identifier read

    // Where the reading stops: with `tillend`, where nothing but white space
    // is left before the cursor's end.
    bool atend() {
        if (!tillend) return false;
        std::size_t at = input.pos;
        while (at < input.end && isspacebyte(input.buffer[at])) ++at;
        return at == input.end;
    }

    // Keeps what a field reader found; whether it was nothing wrong.
    bool sound(readfailure found) {
        failure = std::move(found);
        return failure.kind == readerror::none;
    }

    // The kept row of `record`, made room for in the ring; rows.m when it is not kept.
    bool keptrow(int64_t record, std::size_t& k) {
        k = rowofrecord(rows, record);
        if (k < rows.m && !holdrows(rows, k)) return sound(notenoughmemory(rows.m));
        return true;
    }

    bool identifier(int64_t record) {
        if (atend()) return false;
        std::size_t k = 0;
        if (!keptrow(record, k)) return false;
        if (grammar.wordidentifier) return wordidentifier(record, k);
        int32_t id = 0;
        if (!sound(readidentifier(input, id, static_cast<int32_t>(record), grammar.n))) return false;
        if (k < rows.m) keepintegeridentifier(rows, k, id);
        return true;
    }

    // A label or a name: any word, but where the header names the rows.
    bool wordidentifier(int64_t record, std::size_t k) {
        if (!sound(readword(input, word, static_cast<int32_t>(record), grammar.n))) return false;
        if (!labelfits(grammar, record, word))
            return sound(mislabelled(input, word, labelof(*grammar.labels, static_cast<std::size_t>(record))));
        if (k < rows.m) startidentifiertext(rows, k, word.data(), word.size());
        return true;
    }

    bool name(int64_t record) {
        if (atend()) return false;
        if (!skipword(input)) return sound(ended(input, readerror::shorttable, record, grammar.records));
        return true;
    }

    // Most values a window at a time, and any value that the window cannot
    // take through readvalue, which reads on or says what is wrong.
    bool values(int64_t record, int64_t column, int64_t end, int64_t& done) {
        std::size_t k = 0;
        if (!keptrow(record, k)) return false;
        valuerow row = rowfrom(rows, k, column, end, k < rows.m && keepsvaluetext(rows) ? &textof(rows, k) : nullptr);
        auto at = static_cast<int32_t>(column);
        bool on = true;
        while (at < row.end) {
            const char* bytes = input.buffer.data();
            fastcursor cursor{bytes + input.pos, bytes + input.end, input.line};
            windows += takefromwindows(cursor, row, at, wide);
            input.pos = static_cast<std::size_t>(cursor.at - bytes);
            input.line = cursor.line;
            if (at == row.end) break;
            if (atend()) {
                on = false;
                break;
            }
            bool keep = at == *row.nextkept;
            auto place = static_cast<int32_t>(record);
            readfailure got = keep && row.text ? readvaluetext(input, *row.text, place, grammar.n)
                                               : readvalue(input, keep ? row.kept : nullptr, place, grammar.n);
            if (!sound(std::move(got))) {
                on = false;
                break;
            }
            if (keep) {
                if (!row.text) ++row.kept;
                ++row.nextkept;
            }
            ++at;
        }
        boxes += row.boxes;
        skips += row.skips;
        done = at;
        return on;
    }
};

// ---- the reader of a region of whole tokens ----------------------------------

// Whether a field that ends at text[at] ends its token, in a region of whole tokens that ends at `end`.
bool endsat(const char* text, std::size_t at, std::size_t end) { return at >= end || isspacebyte(text[at]); }

// Where the token at text[at] ends, in such a region.
std::size_t tokenendat(const char* text, std::size_t at, std::size_t end) {
    while (!endsat(text, at, end)) ++at;
    return at;
}

// Reads the fields the walk hands it from a region whose tokens are whole,
// each of which must be one sound field of its role; the first that is not
// ends the walk, for the cursor's reader to read it.
struct regionreader {
    const char* text;
    std::size_t at;
    std::size_t end;
    const tablegrammar& grammar;
    keptrows& rows;
    // The values kept as text of the region's first record, when it began
    // before the region: the tail of its row, which another thread may be
    // writing the start of meanwhile.
    rowtext* tail = nullptr;
    int64_t tailrecord = -1;
    bool wide = widewindows();
    uint64_t windows = 0;
    uint64_t boxes = 0;
    uint64_t skips = 0;

    // The start of the next token, which lies in the region.
    const char* nexttoken() {
        const char* token = text + at;
        while (isspacebyte(*token)) ++token;
        return token;
    }

    // Whether a field that ends at `after` ends its token.
    bool tokenends(const char* after) const { return endsat(text, static_cast<std::size_t>(after - text), end); }

    // The end of the token at `token`.
    const char* tokenend(const char* token) const {
        return text + tokenendat(text, static_cast<std::size_t>(token - text), end);
    }

    bool identifier(int64_t record) {
        const char* token = nexttoken();
        std::size_t k = rowofrecord(rows, record);
        if (grammar.wordidentifier) {
            const char* after = tokenend(token);
            auto size = static_cast<std::size_t>(after - token);
            if (!labelfits(grammar, record, std::string_view(token, size))) return false;
            if (k < rows.m) startidentifiertext(rows, k, token, size);
            at = static_cast<std::size_t>(after - text);
            return true;
        }
        scannedinteger id = scaninteger(token);
        if (id.status != numberscan::ok || !tokenends(token + id.length)) return false;
        if (k < rows.m) keepintegeridentifier(rows, k, id.value);
        at = static_cast<std::size_t>(token + id.length - text);
        return true;
    }

    bool name(int64_t) {
        at = static_cast<std::size_t>(tokenend(nexttoken()) - text);
        return true;
    }

    // A value the windows leave: one too long for a window, near the limits
    // of the doubles, or the input's last; anything else is not a sound field.
    bool onevalue(valuerow& row, int32_t column) {
        const char* token = nexttoken();
        bool keep = column == *row.nextkept;
        scanneddouble value = keep && !row.text ? scandouble(token) : checkdouble(token);
        if (value.status != numberscan::ok || !tokenends(token + value.length)) return false;
        if (keep) {
            if (row.text)
                addvaluetext(*row.text, token, value.length);
            else
                *row.kept++ = value.value;
            ++row.nextkept;
        }
        at = static_cast<std::size_t>(token + value.length - text);
        return true;
    }

    bool values(int64_t record, int64_t column, int64_t last, int64_t& done) {
        std::size_t k = rowofrecord(rows, record);
        rowtext* into = nullptr;
        if (k < rows.m && keepsvaluetext(rows)) into = record == tailrecord ? tail : &textof(rows, k);
        valuerow row = rowfrom(rows, k, column, last, into);
        auto field = static_cast<int32_t>(column);
        bool on = true;
        while (field < row.end) {
            fastcursor cursor{text + at, text + end, 0};
            windows += takefromwindows(cursor, row, field, wide);
            at = static_cast<std::size_t>(cursor.at - text);
            if (field == row.end) break;
            if (!onevalue(row, field)) {
                on = false;
                break;
            }
            ++field;
        }
        boxes += row.boxes;
        skips += row.skips;
        done = field;
        return on;
    }
};

}  // namespace

readfailure readfields(matrixinput& input, const tablegrammar& grammar, keptrows& rows, int64_t& field, int64_t to,
                       bool tillend) {
    cursorreader reader{input, grammar, rows, tillend, widewindows(), {}, 0, 0, 0, {}};
    walkfields(grammar, field, to, reader);
    countfast(fastcount.windows, reader.windows);
    countfast(fastcount.skipped, reader.skips);
    countfast(fastcount.sixdigits, reader.boxes);
    return reader.failure;
}

std::size_t readregular(const char* text, std::size_t at, std::size_t end, const tablegrammar& grammar,
                        keptrows& rows, int64_t field, std::size_t count, rowtext* tail) {
    regionreader reader{text, at, end, grammar, rows, nullptr, -1, widewindows(), 0, 0, 0};
    if (tail != nullptr && roleof(grammar, field) != fieldrole::identifier) {
        reader.tail = tail;
        reader.tailrecord = recordof(grammar, field);
    }
    int64_t first = field;
    walkfields(grammar, field, field + static_cast<int64_t>(count), reader);
    countfast(fastcount.windows, reader.windows);
    countfast(fastcount.skipped, reader.skips);
    countfast(fastcount.sixdigits, reader.boxes);
    auto read = static_cast<std::size_t>(field - first);
    if (read < count) return read;
    // A value ends where its number does, and the windows take the rest of a
    // token glued to it for the next field: of the last, that would go unseen.
    // Every field read took a byte, so there is one before the reader's place.
    bool whole = reader.at >= end || isspacebyte(text[reader.at]) || isspacebyte(text[reader.at - 1]);
    return whole ? read : count - 1;
}

namespace {

bool soundinteger(const char* text, std::size_t at, std::size_t end) {
    scannedinteger id = scaninteger(text + at);
    return id.status == numberscan::ok && endsat(text, at + id.length, end);
}

bool soundvalue(const char* text, std::size_t at, std::size_t end) {
    scanneddouble value = checkdouble(text + at);
    return value.status == numberscan::ok && endsat(text, at + value.length, end);
}

std::string_view tokenat(const char* text, std::size_t at, std::size_t end) {
    return {text + at, tokenendat(text, at, end) - at};
}

// An odd token as the field of its role.
bool soundodd(const char* text, std::size_t end, const tablegrammar& grammar, int64_t field, const oddtoken& odd) {
    switch (roleof(grammar, field)) {
        case fieldrole::name: return true;
        case fieldrole::value: return soundvalue(text, odd.start, end);
        case fieldrole::identifier: break;
    }
    if (!grammar.wordidentifier) return soundinteger(text, odd.start, end);
    return labelfits(grammar, recordof(grammar, field), tokenat(text, odd.start, end));
}

}  // namespace

bool countedsound(const char* text, std::size_t end, const chunkcount& count, const tablegrammar& grammar,
                  int64_t field, std::size_t tokens) {
    if (!count.checked || count.odds > oddroom) return false;
    for (std::size_t k = 0; k < count.odds && count.odd[k].ordinal < tokens; ++k)
        if (!soundodd(text, end, grammar, field + static_cast<int64_t>(count.odd[k].ordinal), count.odd[k]))
            return false;
    // The identifiers, each a record's first field: a word one is odd, so
    // checked; an integer one is found before its record's name.
    std::size_t odd = 0;
    auto isodd = [&](std::size_t ordinal) {
        while (odd < count.odds && count.odd[odd].ordinal < ordinal) ++odd;
        return odd < count.odds && count.odd[odd].ordinal == ordinal;
    };
    int64_t to = field + static_cast<int64_t>(tokens);
    for (int64_t record = recordof(grammar, field); record < grammar.records; ++record) {
        int64_t first = recordstart(grammar, record);
        if (first >= to) break;
        if (first < field) continue;
        auto ordinal = static_cast<std::size_t>(first - field);
        if (grammar.wordidentifier) {
            if (!isodd(ordinal)) return false;
        } else if (ordinal + 1 == count.tokens) {
            if (!soundinteger(text, count.laststart, end)) return false;
        } else if (!isodd(ordinal + 1) || !soundinteger(text, count.odd[odd].before, end)) {
            return false;
        }
    }
    return true;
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

readfailure readinorder(matrixinput& input, const tablegrammar& grammar, std::span<const int32_t> chosen,
                        const rowhandoff& handoff) {
    // The rows of one batch of text are held, then formatted together: reading
    // and formatting each keep their loops hot for a while.
    keptrows rows;
    rows.separator = handoff.separator;
    if (!startrows(rows, chosen, std::min(chosen.size(), handoff.grouprows), handoff.form))
        return notenoughmemory(chosen.size());
    rows.boxed = handoff.boxable;
    int64_t field = 0;
    for (int64_t record = 0; record < grammar.records; ++record) {
        std::size_t k = rowofrecord(rows, record);
        // A kept row that would not fit the ring hands on those held first.
        if (k < rows.m && k - rows.from == rows.capacity) passrows(handoff, rows, k);
        if (readfailure failure = readfields(input, grammar, rows, field, recordstart(grammar, record + 1));
            failure.kind != readerror::none)
            return failure;
    }
    passrows(handoff, rows, rows.m);
    return {};
}
