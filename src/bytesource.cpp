#include "bytesource.hpp"

#include <fcntl.h>
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <memory>
#include <vector>

// The decompressor's state for a gzip-compressed table.
struct inflater {
    z_stream stream{};
    std::vector<unsigned char> compressed;  // bytes read from the file, not yet inflated
    bool fileended = false;
    bool betweenmembers = false;  // a member ended; another may follow, as in `cat a.gz b.gz`
};

namespace {

constexpr std::size_t packedblock = 64 * 1024;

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

void failreading(readfailure& failure, int errnum) {
    failure = {};
    failure.kind = readerror::cannotread;
    failure.errnum = errnum;
}

void faildecompressing(readfailure& failure, std::string what) {
    failure = {};
    failure.kind = readerror::damaged;
    failure.detail = std::move(what);
}

// Inflates at least one byte into `to` unless the stream has ended cleanly or
// failed (then `failure` says how, and no byte is given).
std::size_t inflatesome(bytesource& source, char* to, std::size_t room, readfailure& failure) {
    inflater& gzip = *source.gzip;
    z_stream& stream = gzip.stream;
    stream.next_out = reinterpret_cast<unsigned char*>(to);
    stream.avail_out = static_cast<uInt>(room);
    while (stream.avail_out == room) {
        if (stream.avail_in == 0) {
            if (gzip.fileended) {
                if (!gzip.betweenmembers) faildecompressing(failure, "the compressed data is cut short");
                break;
            }
            int errnum = 0;
            std::size_t got = readfile(source.fd, gzip.compressed.data(), gzip.compressed.size(), errnum);
            if (errnum != 0) {
                failreading(failure, errnum);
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
            faildecompressing(failure, std::string("the compressed data is damaged: ") +
                                           (stream.msg ? stream.msg : "unknown error"));
            // What this call inflated is not handed on: a wrong check value
            // shows only after the bytes it covers, and a reader that needs
            // nothing more would take them as sound.
            return 0;
        }
    }
    return room - stream.avail_out;
}

}  // namespace

bytesource::~bytesource() { closesource(*this); }

int opensource(const std::string& path, bytesource& source) {
    closesource(source);
    source.fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (source.fd < 0) return errno;
    posix_fadvise(source.fd, 0, 0, POSIX_FADV_SEQUENTIAL);
    return 0;
}

std::size_t readsource(bytesource& source, char* to, std::size_t room, readfailure& failure) {
    if (source.gzip) return inflatesome(source, to, room, failure);
    if (source.fd < 0) return 0;
    int errnum = 0;
    std::size_t got = readfile(source.fd, to, room, errnum);
    if (errnum != 0) failreading(failure, errnum);
    return got;
}

bool startsgzip(std::span<const char> head) {
    return head.size() >= 2 && static_cast<unsigned char>(head[0]) == 0x1f &&
           static_cast<unsigned char>(head[1]) == 0x8b;
}

bool startinflating(bytesource& source, std::span<const char> head) {
    auto gzip = std::make_unique<inflater>();
    gzip->compressed.resize(std::max(packedblock, head.size()));
    std::memcpy(gzip->compressed.data(), head.data(), head.size());
    gzip->stream.next_in = gzip->compressed.data();
    gzip->stream.avail_in = static_cast<uInt>(head.size());
    // 16 + MAX_WBITS: a gzip header and trailer around the deflate data.
    if (inflateInit2(&gzip->stream, 16 + MAX_WBITS) != Z_OK) return false;
    source.gzip = gzip.release();
    return true;
}

bool compressed(const bytesource& source) { return source.gzip != nullptr; }

void closesource(bytesource& source) {
    if (source.gzip) {
        inflateEnd(&source.gzip->stream);
        delete source.gzip;
        source.gzip = nullptr;
    }
    if (source.fd >= 0) ::close(source.fd);
    source.fd = -1;
}
