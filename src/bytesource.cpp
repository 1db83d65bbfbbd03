/*
 * Gives a reader the bytes of a file by one of three ways, which readsource picks on each call:
 * from the read-ahead, through the decompressor, or straight from the descriptor. A compressed
 * source keeps its stored bytes in packed, where from and to bound those not yet taken. The order
 * is opensource, then startdecompressing if the first bytes call for it, then readsource until it
 * gives 0, which means the end or a failure. closesource returns the source to its unopened state.
 */
#include "bytesource.hpp"

#include "readahead.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace {

constexpr std::size_t packedblock = 256 * 1024;

void failreading(readfailure& failure, int errnum) {
    failure = {};
    failure.kind = readerror::cannotread;
    failure.errnum = errnum;
}

}  // namespace

std::size_t decompressed(bytesource& source, char* to, std::size_t room, readfailure& failure) {
    while (!source.streamended) {
        // Refilled only once every packed byte is taken, since a read overwrites the buffer from
        // its start.
        if (source.from == source.to && !source.fileended) {
            std::size_t got = 0;
            if (int errnum = readstored(source, reinterpret_cast<char*>(source.packed.data()), source.packed.size(), got)) {
                failreading(failure, errnum);
                return 0;
            }
            source.fileended = got == 0;
            source.from = 0;
            source.to = got;
        }
        streamstep step = decompress(source.stream, source.packed.data() + source.from, source.to - source.from, to,
                                     room, source.fileended);
        // A step may take less than it was offered, as when room is full; the rest waits for the
        // next step.
        source.from += step.taken;
        if (step.status == streamstatus::failed) {
            // Nothing of a failing step is handed on: a wrong check value
            // shows only after the bytes it covers, and a reader that needs
            // nothing more would take them as sound.
            failure = {};
            failure.kind = readerror::damaged;
            failure.detail = std::move(step.problem);
            return 0;
        }
        source.streamended = step.status == streamstatus::ended;
        // A step that gives nothing, such as one that only took a stream's header, must not
        // return: 0 would read as the end.
        if (step.given > 0) return step.given;
    }
    return 0;
}

bytesource::~bytesource() { closesource(*this); }

int opensource(const std::string& path, bytesource& source) {
    closesource(source);
    source.fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (source.fd < 0) return errno;
    // Only a hint, so its result is ignored: it fails on a pipe, which reads as well without it.
    posix_fadvise(source.fd, 0, 0, POSIX_FADV_SEQUENTIAL);
    return 0;
}

int readstored(bytesource& source, char* to, std::size_t room, std::size_t& got) {
    got = 0;
    // A source without a file is at its end at once, which is no error.
    if (source.fd < 0) return 0;
    for (;;) {
        ssize_t read = ::read(source.fd, to, room);
        if (read >= 0) {
            got = static_cast<std::size_t>(read);
            source.stored.fetch_add(got, std::memory_order_relaxed);
            return 0;
        }
        if (errno != EINTR) return errno;
    }
}

std::size_t readsource(bytesource& source, char* to, std::size_t room, readfailure& failure) {
    if (source.ahead) return takeahead(*source.ahead, to, room, failure);
    if (compressed(source)) return decompressed(source, to, room, failure);
    std::size_t got = 0;
    if (int errnum = readstored(source, to, room, got)) failreading(failure, errnum);
    return got;
}

bool startdecompressing(bytesource& source, compression format, std::span<const char> head) {
    if (startdecompressor(source.stream, format) != 0) return false;
    // head was already read from the file, so it is decompressed before any further read, and
    // packed grows beyond packedblock if head is longer.
    source.packed.resize(std::max(packedblock, head.size()));
    if (!head.empty()) std::memcpy(source.packed.data(), head.data(), head.size());
    source.from = 0;
    source.to = head.size();
    source.fileended = source.streamended = false;
    return true;
}

uint64_t storedsize(const bytesource& source) {
    struct stat status {};
    if (source.fd < 0 || ::fstat(source.fd, &status) != 0 || !S_ISREG(status.st_mode)) return 0;
    return static_cast<uint64_t>(status.st_size);
}

bool compressed(const bytesource& source) { return source.stream.format != compression::none; }

void closesource(bytesource& source) {
    // The read-ahead is stopped before the stream, the buffer and the descriptor are released.
    if (source.ahead) stopreadahead(*source.ahead);
    delete source.ahead;
    source.ahead = nullptr;
    enddecompressor(source.stream);
    source.packed.clear();
    source.packed.shrink_to_fit();
    source.from = source.to = 0;
    source.fileended = source.streamended = false;
    if (source.fd >= 0) ::close(source.fd);
    // Marks the descriptor as closed, so that a second call, as from the destructor, does not
    // close a number the system may have given to another file.
    source.fd = -1;
}
