#include "reader/fields.hpp"

#include "numbers/numberstream.hpp"

bool skipspace(matrixinput& input) {
    int64_t lastline = input.line;
    for (;;) {
        const char* bytes = input.buffer.data();
        int64_t line = input.line;
        auto at = static_cast<std::size_t>(afterspace(bytes + input.pos, line) - bytes);
        input.pos = at;
        input.line = line;
        if (at < input.end) return true;
        if (!refill(input, at)) {
            input.line = lastline;
            return false;
        }
    }
}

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

namespace {

// Feeds the number at the cursor to `number` block by block, keeping nothing
// of the blocks it has passed but in `copy`, where that is not null.
void feedwhole(matrixinput& input, numberstream& number, std::string* copy) {
    for (;;) {
        std::size_t size = input.end - input.pos;
        std::size_t taken = feednumber(number, input.buffer.data() + input.pos, size);
        if (copy != nullptr) copy->append(input.buffer.data() + input.pos, taken);
        input.pos += taken;
        if (taken < size || !refill(input, input.pos)) return;
    }
}

// The field at the cursor, up to the next white space and at most `foundlimit`
// bytes; empty only at the end of the input. After a number read a buffer at
// a time the field starts with that number's first bytes.
std::string foundfield(matrixinput& input) {
    std::string field = input.longfield.substr(0, foundlimit);
    for (;;) {
        // Counted from the cursor, since reading on moves the bytes to the buffer's front.
        std::size_t length = 0;
        while (input.pos + length < input.end && field.size() + length < foundlimit &&
               !isspacebyte(input.buffer[input.pos + length]))
            ++length;
        bool whole = input.pos + length < input.end || field.size() + length == foundlimit;
        if (whole || !refill(input, input.pos)) return field.append(input.buffer.data() + input.pos, length);
    }
}

}  // namespace

namespace {

// The number at the cursor, read a buffer at a time to its end.
numberstream readbufferwise(matrixinput& input, bool isdouble, std::string* copy) {
    numberstream number;
    if (isdouble)
        startdouble(number);
    else
        startinteger(number);
    feedwhole(input, number, copy);
    input.longfield = numberhead(number);
    return number;
}

// The cursor is at the number's end, so its length is spent; a read error
// on the way cut it short, and is what is reported.
template <typename scanned>
scanned settle(const matrixinput& input, scanned result) {
    result.length = 0;
    if (input.failure.kind != readerror::none) result.status = numberscan::malformed;
    return result;
}

}  // namespace

scannedinteger streaminteger(matrixinput& input) {
    return settle(input, finishinteger(readbufferwise(input, false, nullptr)));
}

scanneddouble streamdouble(matrixinput& input, std::string* copy) {
    return settle(input, finishdouble(readbufferwise(input, true, copy)));
}

std::string foundtoken(const char* at, const char* end) {
    std::size_t length = 0;
    while (at + length < end && length < foundlimit && !isspacebyte(at[length])) ++length;
    return std::string(at, length);
}

readfailure failat(matrixinput& input, readerror kind) {
    if (input.failure.kind != readerror::none) return input.failure;
    readfailure failure;
    failure.kind = kind;
    failure.line = input.line;
    failure.found = foundfield(input);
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

readfailure readvalue(matrixinput& input, double* keep, int32_t record, int32_t n) {
    if (!skipspace(input)) return ended(input, readerror::shorttable, record, n);
    scanneddouble value = keep ? scanwhole(input, scandouble) : scanwhole(input, checkdouble);
    if (value.status != numberscan::ok)
        return failat(input, value.status == numberscan::malformed ? readerror::badvalue : readerror::valuerange);
    if (keep) *keep = value.value;
    input.pos += value.length;
    return {};
}

readfailure readidentifier(matrixinput& input, int32_t& id, int32_t record, int32_t n) {
    if (!skipspace(input)) return ended(input, readerror::shorttable, record, n);
    scannedinteger identifier = scanwhole(input, scaninteger);
    if (identifier.status != numberscan::ok)
        return failat(input, identifier.status == numberscan::malformed ? readerror::badidentifier
                                                                        : readerror::identifierrange);
    input.pos += identifier.length;
    id = identifier.value;
    return {};
}

readfailure readvaluetext(matrixinput& input, rowtext& text, int32_t record, int32_t n) {
    if (!skipspace(input)) return ended(input, readerror::shorttable, record, n);
    std::string streamed;
    scanneddouble value = scanwhole(input, checkdouble, &streamed);
    if (value.status != numberscan::ok)
        return failat(input, value.status == numberscan::malformed ? readerror::badvalue : readerror::valuerange);
    // A number read a buffer at a time has left the cursor at its end, its
    // bytes copied.
    if (value.length > 0)
        addvaluetext(text, input.buffer.data() + input.pos, value.length);
    else
        addvaluetext(text, streamed.data(), streamed.size());
    input.pos += value.length;
    return {};
}

readfailure readword(matrixinput& input, std::string& word, int32_t record, int32_t n) {
    if (!skipspace(input)) return ended(input, readerror::shorttable, record, n);
    word.clear();
    for (;;) {
        const char* bytes = input.buffer.data();
        std::size_t at = input.pos;
        while (at < input.end && !isspacebyte(bytes[at])) ++at;
        word.append(bytes + input.pos, at - input.pos);
        input.pos = at;
        if (at < input.end) return {};
        // A read error cuts the word short, and is what is reported.
        if (!refill(input, at)) return input.failure;
    }
}

readfailure mislabelled(const matrixinput& input, std::string_view word, std::string_view label) {
    if (input.failure.kind != readerror::none) return input.failure;
    readfailure failure;
    failure.kind = readerror::labelmismatch;
    failure.line = input.line;
    failure.found = std::string(word.substr(0, foundlimit));
    failure.expected = std::string(label.substr(0, foundlimit));
    return failure;
}
