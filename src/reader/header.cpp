#include "reader/header.hpp"

#include <limits>
#include <string>

#include "reader/fields.hpp"

namespace {

// Whether there is a byte at the cursor, reading on when it is at the buffer's end.
bool atbyte(matrixinput& input) { return input.pos < input.end || refill(input, input.pos); }

// A failure of the header's line, which shows no field.
readfailure failonline(const matrixinput& input, readerror kind, int64_t line) {
    if (input.failure.kind != readerror::none) return input.failure;
    readfailure failure;
    failure.kind = kind;
    failure.line = line;
    return failure;
}

// The item count, the first field.
readfailure readcount(matrixinput& input, int32_t& n) {
    if (!skipspace(input)) return failat(input, readerror::nocount);
    scannedinteger count = scanwhole(input, scaninteger);
    if (count.status != numberscan::ok)
        return failat(input, count.status == numberscan::malformed ? readerror::nocount : readerror::countrange);
    if (count.value < 0) return failat(input, readerror::negativecount);
    input.pos += count.length;
    n = count.value;
    return {};
}

readfailure readtableheader(matrixinput& input, int32_t& n) {
    int32_t count = 0;
    if (readfailure failure = readcount(input, count); failure.kind != readerror::none) return failure;
    int64_t labels = headerlabelsof(count);
    for (int64_t label = 0; label < labels; ++label)
        if (!skipword(input)) return ended(input, readerror::shortheader, label, labels);
    n = count;
    return {};
}

// Whether the bytes up to the line feed are white space; the cursor is left
// at the line feed, or at the first byte that is not.
bool restisblank(matrixinput& input) {
    while (atbyte(input) && input.buffer[input.pos] != '\n') {
        if (!isspacebyte(input.buffer[input.pos])) return false;
        ++input.pos;
    }
    return true;
}

// ---- lsmat ------------------------------------------------------------------

// Skips the rest of the line, its line feed too.
void skipline(matrixinput& input) {
    while (atbyte(input)) {
        if (input.buffer[input.pos++] == '\n') {
            ++input.line;
            return;
        }
    }
}

// Adds a label of the header; what is wrong with it, if anything.
readerror addlabel(headerlabels& labels, const std::string& label) {
    if (label.empty()) return readerror::emptylabel;
    for (char byte : label)
        if (isspacebyte(byte)) return readerror::spacedlabel;
    labels.bytes += label;
    labels.ends.push_back(labels.bytes.size());
    return readerror::none;
}

// The header line from its first byte, the tab: its labels split at tabs,
// with its line end (LF or CR LF) taken off. A lone tab holds no label.
readfailure readlabels(matrixinput& input, headerlabels& labels) {
    int64_t line = input.line;
    ++input.pos;
    std::string label;
    bool ended = false;
    while (!ended) {
        bool more = atbyte(input);
        char byte = more ? input.buffer[input.pos++] : '\n';
        if (byte != '\n' && byte != '\t') {
            label += byte;
            continue;
        }
        if (byte == '\n') {
            if (more) ++input.line;
            if (!label.empty() && label.back() == '\r') label.pop_back();
            ended = true;
            if (label.empty() && labels.ends.empty()) break;
        }
        if (readerror wrong = addlabel(labels, label); wrong != readerror::none) {
            readfailure failure = failonline(input, wrong, line);
            if (wrong == readerror::spacedlabel) failure.found = label.substr(0, foundlimit);
            return failure;
        }
        label.clear();
    }
    if (input.failure.kind != readerror::none) return input.failure;
    return {};
}

// Comments and lines of white space, then the header: the first line, not a
// comment, that starts with a tab or holds more than white space.
readfailure readlsmatheader(matrixinput& input, tableheader& header) {
    int64_t lastline = input.line;
    while (atbyte(input)) {
        char first = input.buffer[input.pos];
        if (first == '\t') {
            if (readfailure failure = readlabels(input, header.labels); failure.kind != readerror::none) return failure;
            if (header.labels.ends.size() > static_cast<std::size_t>(std::numeric_limits<int32_t>::max()))
                return failonline(input, readerror::countrange, lastline);
            header.n = static_cast<int32_t>(header.labels.ends.size());
            return {};
        }
        lastline = input.line;
        if (first == '#') {
            skipline(input);
            continue;
        }
        if (!restisblank(input)) return failonline(input, readerror::notab, input.line);
        skipline(input);
    }
    return failonline(input, readerror::noheader, lastline);
}

// ---- PHYLIP -------------------------------------------------------------------

// The byte `ahead` bytes after the cursor, reading on while the buffer has
// room; false when there is none, or no room to look so far.
bool peekbyte(matrixinput& input, std::size_t ahead, char& byte) {
    while (input.pos + ahead >= input.end) {
        bool full = input.pos == 0 && input.end + padding >= input.buffer.size();
        if (full || !refill(input, input.pos)) return false;
    }
    byte = input.buffer[input.pos + ahead];
    return true;
}

// Whether the first record's line holds nothing after its name but white
// space: the mark of a lower-triangular matrix. The cursor is left at the name.
bool firstrowalone(matrixinput& input) {
    if (!skipspace(input)) return false;
    std::size_t ahead = 0;
    char byte = 0;
    while (peekbyte(input, ahead, byte) && !isspacebyte(byte)) ++ahead;
    while (peekbyte(input, ahead, byte)) {
        if (byte == '\n') return true;
        if (!isspacebyte(byte)) return false;
        ++ahead;
    }
    // The input ends after the name: a lone name is a row of no values.
    return input.exhausted && input.failure.kind == readerror::none;
}

readfailure readphylipheader(matrixinput& input, tableheader& header) {
    if (readfailure failure = readcount(input, header.n); failure.kind != readerror::none) return failure;
    int64_t line = input.line;
    if (!restisblank(input)) return failonline(input, readerror::countnotalone, line);
    header.lower = header.n > 0 && firstrowalone(input);
    if (input.failure.kind != readerror::none) return input.failure;
    return {};
}

}  // namespace

readfailure readheader(matrixinput& input, tableformat format, tableheader& header) {
    header = {};
    header.format = format;
    switch (format) {
        case tableformat::table: return readtableheader(input, header.n);
        case tableformat::lsmat: return readlsmatheader(input, header);
        case tableformat::phylip: return readphylipheader(input, header);
    }
    return {};
}

tablegrammar grammarof(const tableheader& header) {
    tablegrammar grammar = recordgrammar(header.n, header.format, header.lower);
    if (header.format == tableformat::lsmat) grammar.labels = &header.labels;
    return grammar;
}
