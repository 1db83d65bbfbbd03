#include "input/bytesource.hpp"

#include "common/fastcounts.hpp"

#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace {

constexpr std::size_t packedblock = 256 * 1024;
constexpr std::size_t unpackedblock = 256 * 1024;

void failreading(readfailure& failure, int errnum) {
    failure = {};
    failure.kind = readerror::cannotread;
    failure.errnum = errnum;
}

// Fills a block of decompressed bytes, the size of the source's own, at `out`,
// in steps whose room is set by the steps before and never by the reader: what
// a failing step holds back, and so the line a damaged stream is reported on,
// is then the same however, and on however many threads, the bytes are taken.
// Returns how many bytes the block holds.
std::size_t unpackinto(bytesource& source, char* out) {
    std::size_t filled = 0;
    while (!source.streamended && filled < source.unpacked.size() && source.endfailure.kind == readerror::none) {
        if (source.from == source.to && !source.fileended) {
            std::size_t got = 0;
            if (int errnum = readstored(source, reinterpret_cast<char*>(source.packed.data()), source.packed.size(), got)) {
                failreading(source.endfailure, errnum);
                return filled;
            }
            source.fileended = got == 0;
            source.from = 0;
            source.to = got;
        }
        streamstep step = decompress(source.stream, source.packed.data() + source.from, source.to - source.from,
                                     out + filled, source.unpacked.size() - filled, source.fileended);
        source.from += step.taken;
        if (step.status == streamstatus::failed) {
            // Nothing of a failing step is handed on: a wrong check value
            // shows only after the bytes it covers, and a reader that needs
            // nothing more would take them as sound.
            source.endfailure.kind = readerror::damaged;
            source.endfailure.detail = std::move(step.problem);
            return filled;
        }
        source.streamended = step.status == streamstatus::ended;
        filled += step.given;
    }
    return filled;
}

}  // namespace

std::size_t decompressed(bytesource& source, char* to, std::size_t room, readfailure& failure) {
    std::size_t got = 0;
    if (source.unpackedfrom == source.unpackedto && room >= source.unpacked.size()) {
        // A reader with room for a whole block takes it in place, a copy saved.
        got = unpackinto(source, to);
        countfast(fastcount.inplace, 1);
    } else {
        if (source.unpackedfrom == source.unpackedto) {
            source.unpackedfrom = 0;
            source.unpackedto = unpackinto(source, source.unpacked.data());
        }
        got = std::min(room, source.unpackedto - source.unpackedfrom);
        std::memcpy(to, source.unpacked.data() + source.unpackedfrom, got);
        source.unpackedfrom += got;
    }
    if (got == 0) {
        // What went wrong waits until the bytes before it were taken.
        if (source.endfailure.kind != readerror::none) failure = source.endfailure;
        return 0;
    }
    return got;
}

bytesource::~bytesource() { closesource(*this); }

int opensource(const std::string& path, bytesource& source) {
    closesource(source);
    source.fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (source.fd < 0) return errno;
    posix_fadvise(source.fd, 0, 0, POSIX_FADV_SEQUENTIAL);
    return 0;
}

int readstored(bytesource& source, char* to, std::size_t room, std::size_t& got) {
    got = 0;
    if (source.fd < 0) return 0;
    for (;;) {
        if (source.stopfd >= 0) {
            // Waits for the bytes, or to be stopped, whichever comes first.
            pollfd waits[2] = {{source.fd, POLLIN, 0}, {source.stopfd, POLLIN, 0}};
            if (::poll(waits, 2, -1) < 0) {
                if (errno == EINTR) continue;
                return errno;
            }
            if (waits[1].revents != 0) return ECANCELED;
        }
        ssize_t read = ::read(source.fd, to, room);
        if (read >= 0) {
            got = static_cast<std::size_t>(read);
            source.stored.fetch_add(got, std::memory_order_relaxed);
            return 0;
        }
        if (errno != EINTR) return errno;
    }
}

bool readsatoffsets(const bytesource& source) {
    struct stat status {};
    return source.fd >= 0 && !compressed(source) && ::fstat(source.fd, &status) == 0 &&
           S_ISREG(status.st_mode);
}

int nextoffset(const bytesource& source, uint64_t& offset) {
    off_t at = ::lseek(source.fd, 0, SEEK_CUR);
    if (at < 0) return errno;
    offset = static_cast<uint64_t>(at);
    return 0;
}

int readstoredat(bytesource& source, char* to, std::size_t room, uint64_t offset, std::size_t& got) {
    got = 0;
    while (got < room) {
        ssize_t read = ::pread(source.fd, to + got, room - got, static_cast<off_t>(offset + got));
        if (read == 0) break;
        if (read < 0) {
            if (errno == EINTR) continue;
            return errno;
        }
        got += static_cast<std::size_t>(read);
        source.stored.fetch_add(static_cast<std::size_t>(read), std::memory_order_relaxed);
    }
    return 0;
}

int seekstored(bytesource& source, uint64_t offset) {
    return ::lseek(source.fd, static_cast<off_t>(offset), SEEK_SET) < 0 ? errno : 0;
}

std::size_t readsource(bytesource& source, char* to, std::size_t room, readfailure& failure) {
    if (compressed(source)) return decompressed(source, to, room, failure);
    std::size_t got = 0;
    if (int errnum = readstored(source, to, room, got)) failreading(failure, errnum);
    return got;
}

bool startdecompressing(bytesource& source, compression format, std::span<const char> head) {
    if (startdecompressor(source.stream, format) != 0) return false;
    source.packed.resize(std::max(packedblock, head.size()));
    if (!head.empty()) std::memcpy(source.packed.data(), head.data(), head.size());
    source.from = 0;
    source.to = head.size();
    source.unpacked.resize(unpackedblock);
    source.unpackedfrom = source.unpackedto = 0;
    source.endfailure = {};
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
    enddecompressor(source.stream);
    source.packed.clear();
    source.packed.shrink_to_fit();
    source.unpacked.clear();
    source.unpacked.shrink_to_fit();
    source.unpackedfrom = source.unpackedto = 0;
    source.endfailure = {};
    source.from = source.to = 0;
    source.fileended = source.streamended = false;
    if (source.fd >= 0) ::close(source.fd);
    source.fd = -1;
}
