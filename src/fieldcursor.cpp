#include "fieldcursor.hpp"

#include <fcntl.h>
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <memory>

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

}  // namespace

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

}  // namespace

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
