#include "input/matrixinput.hpp"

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
    // What is kept is at most a short number (longer ones are read a buffer at
    // a time) or the few bytes of a message, so the buffer never grows.
    std::size_t got = readinput(input, input.buffer.data() + kept, input.buffer.size() - padding - kept,
                                input.failure);
    // The decompressor cannot know where in the text the damage shows.
    if (input.failure.kind == readerror::damaged) input.failure.line = input.line;
    input.end += got;
    input.buffer[input.end] = '\0';  // the sentinel: no number and no white space goes past it
    input.exhausted = got == 0;
    return got > 0;
}

namespace {

// The sequential reader meets damage at the end of what was decompressed:
// its line counts every line feed handed on before it.
void placedamage(matrixinput& input) {
    if (input.failure.kind == readerror::damaged)
        input.failure.line = input.line + linefeeds(input.buffer.data() + input.pos, input.buffer.data() + input.end);
}

}  // namespace

void takebytes(matrixinput& input, bytebuffer& bytes, std::size_t front, std::size_t got, bool ended,
               const readfailure& failure) {
    std::size_t left = input.end - input.pos;
    std::size_t start = 0;
    if (left <= front) {
        start = front - left;
    } else {
        if (bytes.size() < left + got + padding) bytes.resize(left + got + padding);
        std::memmove(bytes.data() + left, bytes.data() + front, got);
    }
    std::memcpy(bytes.data() + start, input.buffer.data() + input.pos, left);
    input.buffer.swap(bytes);
    input.pos = start;
    input.end = start + left + got;
    input.buffer[input.end] = '\0';
    input.exhausted = ended;
    input.failure = failure;
    placedamage(input);
}

void topup(matrixinput& input, std::size_t block) {
    if (input.buffer.size() < block + spareroom) {
        bytebuffer larger(blockbuffersize(0, block));
        std::memcpy(larger.data(), input.buffer.data(), input.end + 1);
        input.buffer.swap(larger);
    }
    refill(input, input.pos);
    while (!input.exhausted && input.end < block && refill(input, 0)) {
    }
    placedamage(input);
}

int cursoroffset(const matrixinput& input, uint64_t& offset) {
    uint64_t next = 0;
    if (int errnum = nextoffset(input.source, next)) return errnum;
    offset = next - (input.end - input.pos);
    return 0;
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

void readonat(matrixinput& input, uint64_t offset, int64_t line) {
    input.pos = input.end = 0;
    input.buffer[0] = '\0';
    input.line = line;
    // What the progress line shows: the bytes up to there.
    input.source.stored.store(offset, std::memory_order_relaxed);
    if (int errnum = seekstored(input.source, offset)) {
        cannotread(input, errnum);
        input.exhausted = true;
    }
}

readfailure openinput(const std::string& path, matrixinput& input) {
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

int startreadahead(matrixinput& input, std::size_t block) {
    if (input.source.fd < 0 || readsatoffsets(input.source)) return 0;
    input.ahead = std::make_unique<aheadring>();
    // A block's front takes what a region leaves before it, mostly a token cut short.
    if (int errnum = startring(*input.ahead, input.source, block, 16 * frontroom)) {
        input.ahead.reset();
        return errnum;
    }
    return 0;
}

std::size_t readinput(matrixinput& input, char* to, std::size_t room, readfailure& failure) {
    if (input.ahead) return takefromring(*input.ahead, to, room, failure);
    return readsource(input.source, to, room, failure);
}

void closeinput(matrixinput& input) {
    if (input.ahead) stopring(*input.ahead);
    input.ahead.reset();
    closesource(input.source);
    input.buffer.clear();
    input.buffer.shrink_to_fit();
}
