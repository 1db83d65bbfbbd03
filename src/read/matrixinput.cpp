#include "read/matrixinput.hpp"

#include "numbers/numberstream.hpp"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <memory>

namespace {

constexpr std::size_t blocksize = 256 * 1024;
// The longest magic number that tells a compressed stream.
constexpr std::size_t magicbytes = 6;

}  // namespace

bool refill(matrixinput& input, std::size_t keep) {
    if (input.exhausted) return false;
    std::size_t kept = input.end - keep;
    std::memmove(input.buffer.data(), input.buffer.data() + keep, kept);
    input.pos -= keep;
    input.end = kept;
    // What is kept is at most a short number (longer ones are read in pieces)
    // or the few bytes of a message, so the buffer never grows.
    std::size_t got = readinput(input, input.buffer.data() + kept, input.buffer.size() - padding - kept,
                                input.failure);
    // The decompressor cannot know where in the text the damage shows.
    if (input.failure.kind == readerror::damaged) input.failure.line = input.line;
    input.end += got;
    input.buffer[input.end] = '\0';  // the sentinel: no number and no white space goes past it
    input.exhausted = got == 0;
    return got > 0;
}

// ---- the cursor ---------------------------------------------------------

bool skipspace(matrixinput& input) {
    int64_t lastline = input.line;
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
// of the blocks it has passed.
void feedwhole(matrixinput& input, numberstream& number) {
    for (;;) {
        std::size_t size = input.end - input.pos;
        std::size_t taken = feednumber(number, input.buffer.data() + input.pos, size);
        input.pos += taken;
        if (taken < size || !refill(input, input.pos)) return;
    }
}

// The field at the cursor, up to the next white space and at most `foundlimit`
// bytes; empty only at the end of the input. After a number read in pieces
// the field starts with that number's first bytes.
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

// The number at the cursor, read in pieces to its end.
numberstream readpieces(matrixinput& input, bool isdouble) {
    numberstream number;
    if (isdouble)
        startdouble(number);
    else
        startinteger(number);
    feedwhole(input, number);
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
    return settle(input, finishinteger(readpieces(input, false)));
}

scanneddouble streamdouble(matrixinput& input) { return settle(input, finishdouble(readpieces(input, true))); }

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

// ---- opening ----------------------------------------------------------------

namespace {

void startbuffer(matrixinput& input) {
    closesource(input.source);
    input.buffer.assign(blocksize + padding, '\0');
    input.pos = input.end = 0;
    input.exhausted = false;
    input.line = 1;
    input.failure = {};
}

readfailure cannotread(matrixinput& input, int errnum) {
    input.failure = {};
    input.failure.kind = readerror::cannotread;
    input.failure.errnum = errnum;
    return input.failure;
}

}  // namespace

readfailure openmatrix(const std::string& path, matrixinput& input) {
    startbuffer(input);
    if (int errnum = opensource(path, input.source)) return cannotread(input, errnum);
    // Six bytes tell a compressed stream; a pipe may hand them over one at a time.
    while (input.end < magicbytes && refill(input, 0)) {
    }
    if (input.failure.kind != readerror::none) return input.failure;
    std::span<const char> head(input.buffer.data(), input.end);
    magicguess guess = guessformat(reinterpret_cast<const unsigned char*>(head.data()), head.size());
    if (guess.unsupported) {
        input.failure = {};
        input.failure.kind = readerror::unsupported;
        input.failure.detail = guess.unsupported;
        return input.failure;
    }
    if (guess.format != compression::none) {
        if (!startdecompressing(input.source, guess.format, head)) return cannotread(input, ENOMEM);
        input.pos = input.end = 0;
        input.exhausted = false;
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

readfailure readtoend(matrixinput& input) {
    if (!compressed(input.source) || input.failure.kind != readerror::none) return input.failure;
    // The line goes on counting, so that damage found here names where the
    // text had got to, as it would within the table.
    for (;;) {
        const char* bytes = input.buffer.data();
        input.line += std::count(bytes + input.pos, bytes + input.end, '\n');
        input.pos = input.end;
        if (!refill(input, input.pos)) return input.failure;
    }
}

int startreadingahead(matrixinput& input) {
    if (input.source.fd < 0 || readsatoffsets(input.source)) return 0;
    input.ahead = std::make_unique<aheadring>();
    if (int errnum = startreadahead(*input.ahead, input.source)) {
        input.ahead.reset();
        return errnum;
    }
    return 0;
}

std::size_t readinput(matrixinput& input, char* to, std::size_t room, readfailure& failure) {
    if (input.ahead) return takeahead(*input.ahead, to, room, failure);
    return readsource(input.source, to, room, failure);
}

void closematrix(matrixinput& input) {
    if (input.ahead) stopreadahead(*input.ahead);
    input.ahead.reset();
    closesource(input.source);
    input.buffer.clear();
    input.buffer.shrink_to_fit();
}
