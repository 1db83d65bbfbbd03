#include "output/outputfile.hpp"

#include "common/signals.hpp"
#include "common/writeall.hpp"

#include <fcntl.h>
#include <sys/random.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdint>
#include <cstring>
#include <memory>
#include <new>
#include <algorithm>
#include <ctime>
#include <limits>
#include <vector>

namespace {

// ---- removing the temporary file when a signal ends the run ------------------

// A handler may only touch memory that exists at every instant and may not
// allocate, so the temporary file's name is copied into static storage before
// the tidy-up is added, rather than read from the outputfile's string.
char temporaryname[PATH_MAX];
volatile sig_atomic_t temporarymade = 0;  // temporaryname names a file of this run

void removemade() {
    if (temporarymade) ::unlink(temporaryname);
}

void arm() { addtidyup(removemade); }

void disarm() { droptidyup(removemade); }

// The steps that create, rename or remove the temporary file run with the
// cleanup signals held back, so a handler never sees a name half-made or
// already gone; a signal that came meanwhile is delivered on release.
sigset_t holdsignals() {
    sigset_t set = endsignalset(), before;
    ::sigprocmask(SIG_BLOCK, &set, &before);
    return before;
}

void unholdsignals(const sigset_t& before) { ::sigprocmask(SIG_SETMASK, &before, nullptr); }

// ---- writing over an old file in place -----------------------------------------

// Room for the first `size` bytes of a file about to be written in place, taken
// before any of them is written and without changing the file's size or bytes,
// so that a disk too full for them fails the run with the old file as it was.
// A file system that cannot reserve room (EOPNOTSUPP) is written in place as it
// always was. The file-size limit is checked here as well: a reservation that
// keeps the size does not meet it, the writes would, half-way.
int reserveroom(int fd, off_t size) {
    rlimit limit{};
    if (::getrlimit(RLIMIT_FSIZE, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY &&
        static_cast<rlim_t>(size) > limit.rlim_cur)
        return EFBIG;
    if (size == 0) return 0;  // fallocate refuses an empty range
    while (::fallocate(fd, FALLOC_FL_KEEP_SIZE, 0, size) != 0) {
        if (errno == EINTR) continue;
        return errno == EOPNOTSUPP ? 0 : errno;
    }
    return 0;
}

// A file written in place ends where its new bytes end. After a failed write
// it is cut there too, so what is left is plainly short rather than new bytes
// followed by old ones that might read as a whole table; a file that got no
// new byte stays as it was.
int cuttowritten(int fd, int errnum) {
    off_t end = ::lseek(fd, 0, SEEK_CUR);
    if (end < 0) return errnum != 0 ? errnum : errno;
    if (errnum != 0 && end == 0) return errnum;
    if (::ftruncate(fd, end) != 0 && errnum == 0) return errno;
    return errnum;
}

// ---- opening --------------------------------------------------------------------

// Not truncated on opening: an old file keeps its bytes until room for the new
// ones is reserved (reserveoutput) and they are written.
int openinplace(outputfile& out) {
    out.temporary.clear();
    out.fd = ::open(out.where.file.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0666);
    if (out.fd < 0) return errno;
    struct stat status;
    if (::fstat(out.fd, &status) != 0) {
        int errnum = errno;
        ::close(out.fd);
        out.fd = -1;
        return errnum;
    }
    out.overwrites = S_ISREG(status.st_mode);
    return 0;
}

// Written through a descriptor of the process at its own offset: reopening it
// would truncate what an `>>` redirection appends to, and a pipe has no path.
// A descriptor that is closed or read-only is refused, as opening it would be.
int checkdescriptor(int named) {
    int flags = ::fcntl(named, F_GETFL);
    if (flags < 0) return ENOENT;  // as opening /dev/fd/N of a closed N says
    return (flags & O_ACCMODE) == O_RDONLY ? EBADF : 0;
}

int usedescriptor(int named, outputfile& out) {
    if (int errnum = checkdescriptor(named)) return errnum;
    out.fd = ::fcntl(named, F_DUPFD_CLOEXEC, 0);
    return out.fd < 0 ? errno : 0;
}

// Whether the process may write the existing file. It is opened for writing,
// without truncating, rather than asked with access(): the open applies the
// rules the write in place would meet (effective ids, ACLs, a read-only mount,
// a running program), where access() uses the real ids. A file the user may
// not write must not be replaced by a rename, which asks only for the folder.
int checkwritable(const std::string& target) {
    int fd = ::open(target.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return errno;
    ::close(fd);
    return 0;
}

uint64_t randombits(uint64_t counter) {
    uint64_t bits = 0;
    if (::getrandom(&bits, sizeof bits, GRND_NONBLOCK) == static_cast<ssize_t>(sizeof bits)) return bits;
    timespec now{};
    ::clock_gettime(CLOCK_REALTIME, &now);
    bits = static_cast<uint64_t>(now.tv_nsec) ^ (static_cast<uint64_t>(::getpid()) << 32) ^ counter;
    bits = (bits ^ (bits >> 30)) * 0xbf58476d1ce4e5b9ULL;
    return bits ^ (bits >> 27);
}

// Creates ".NAME.XXXXXX" beside the target, with O_EXCL so no file of anyone
// else is taken over. A new output gets 0666 less the umask, as the file
// written in place would; an existing one's mode is set when it is finished.
int maketemporary(outputfile& out) {
    std::string name = out.where.folder + "/." + out.where.name + ".XXXXXX";
    if (name.size() >= sizeof temporaryname) return ENAMETOOLONG;
    static constexpr char letters[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
    sigset_t before = holdsignals();
    arm();
    int errnum = EEXIST;
    for (uint64_t attempt = 0; attempt < 100 && errnum == EEXIST; ++attempt) {
        uint64_t bits = randombits(attempt);
        for (std::size_t k = name.size() - 6; k < name.size(); ++k, bits /= 62) name[k] = letters[bits % 62];
        out.fd = ::open(name.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, out.existed ? 0600 : 0666);
        errnum = out.fd < 0 ? errno : 0;
    }
    if (errnum == 0) {
        name.copy(temporaryname, name.size());
        temporaryname[name.size()] = '\0';
        temporarymade = 1;
        out.temporary = name;
    } else {
        disarm();
    }
    unholdsignals(before);
    return errnum;
}

// ---- finishing ------------------------------------------------------------------

// The temporary file is gone, renamed or removed: the handlers have nothing to do.
void forgettemporary(outputfile& out) {
    temporarymade = 0;
    disarm();
    out.temporary.clear();
}

void removetemporary(outputfile& out) {
    sigset_t before = holdsignals();
    ::unlink(out.temporary.c_str());
    forgettemporary(out);
    unholdsignals(before);
}

int renametemporary(outputfile& out) {
    sigset_t before = holdsignals();
    int errnum = ::rename(out.temporary.c_str(), out.where.file.c_str()) == 0 ? 0 : errno;
    if (errnum == 0) forgettemporary(out);
    unholdsignals(before);
    return errnum;
}

// The existing file's owner and group where the process may set them, then its
// mode (after, as a change of owner clears the set-id bits).
int carryover(const outputfile& out) {
    if (!out.existed) return 0;
    if (::fchown(out.fd, out.owner, out.group) != 0) {
        if (errno != EPERM) return errno;
        if (::fchown(out.fd, static_cast<uid_t>(-1), out.group) != 0 && errno != EPERM) return errno;
    }
    return ::fchmod(out.fd, out.mode) != 0 ? errno : 0;
}

// When the rename is refused, the finished bytes are copied over the target
// in place, as the file would have been written without a temporary one; only
// once there is room for all of them is the old file touched.
int copyinplace(int source, outputfile& out) {
    struct stat finished;
    if (::fstat(source, &finished) != 0) return errno;
    int fd = ::open(out.where.file.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0666);
    if (fd < 0) return errno;
    char block[64 * 1024];
    int errnum = reserveroom(fd, finished.st_size);
    for (off_t at = 0; errnum == 0;) {
        ssize_t got = ::pread(source, block, sizeof block, at);
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) {
            errnum = got < 0 ? errno : 0;
            break;
        }
        errnum = writeall(fd, block, static_cast<std::size_t>(got));
        at += got;
    }
    errnum = cuttowritten(fd, errnum);
    if (::close(fd) != 0 && errnum == 0) errnum = errno;
    return errnum;
}

int finishtemporary(outputfile& out) {
    int errnum = carryover(out);
    // A second descriptor outlives the close, to read the bytes back should
    // the rename be refused.
    int source = errnum == 0 ? ::fcntl(out.fd, F_DUPFD_CLOEXEC, 0) : -1;
    if (errnum == 0 && source < 0) errnum = errno;
    // close can report a write that failed late (a full disk over NFS, say).
    if (::close(out.fd) != 0 && errnum == 0) errnum = errno;
    out.fd = -1;
    if (errnum == 0) {
        // A sticky folder refuses to rename over another user's file (EPERM), a
        // bind-mounted file cannot be renamed over (EBUSY): then the output is
        // written in place, unless it is the input, which would be lost half-way.
        // Only a refused rename does that: bytes whose write or close failed
        // never go in place.
        errnum = renametemporary(out);
        if (errnum != 0 && !out.isinput) errnum = copyinplace(source, out);
    }
    if (source >= 0) ::close(source);
    if (!out.temporary.empty()) removetemporary(out);
    return errnum;
}

// ---- bytes held until the end ---------------------------------------------------

int holdbytes(outputfile& out) {
    out.held = true;
    return 0;
}

// A descriptor that cannot take the bytes is refused now, not at the end.
int holddescriptor(int named, outputfile& out) {
    if (int errnum = checkdescriptor(named)) return errnum;
    out.descriptor = named;
    return holdbytes(out);
}

// Opens the output in place only now, the run being sure of its bytes, and writes them.
// A regular file written so is overwritten only once room for all of it is
// reserved, and ends where the new bytes end.
int writeheld(outputfile& out) {
    int errnum = out.descriptor >= 0 ? usedescriptor(out.descriptor, out) : openinplace(out);
    if (errnum == 0) errnum = reserveoutput(out, out.text.size);
    if (errnum == 0) errnum = writeheldtext(out.text, out.fd);
    dropheldtext(out.text);
    if (out.fd >= 0 && out.overwrites) errnum = cuttowritten(out.fd, errnum);
    if (out.fd >= 0 && ::close(out.fd) != 0 && errnum == 0) errnum = errno;
    out.fd = -1;
    return errnum;
}

}  // namespace

fileidentity identify(int fd) {
    struct stat status;
    if (fd < 0 || ::fstat(fd, &status) != 0) return {};
    return {true, status.st_dev, status.st_ino};
}

int openoutput(const outputtarget& target, const fileidentity& input, outputfile& out) {
    out = {};
    out.where = target;
    if (target.errnum != 0) return target.errnum;
    if (target.descriptor >= 0) return holddescriptor(target.descriptor, out);
    struct stat status;
    bool exists = ::stat(out.where.file.c_str(), &status) == 0;
    if (!exists && errno != ENOENT) return errno;
    if (exists && S_ISDIR(status.st_mode)) return EISDIR;
    // Devices, FIFOs and sockets have nothing to replace; a name ending in a
    // slash is refused by open as it always was.
    if ((exists && !S_ISREG(status.st_mode)) || out.where.name.empty()) return holdbytes(out);
    if (exists) {
        if (int errnum = checkwritable(out.where.file)) return errnum;
        out.existed = true;
        out.mode = status.st_mode & 07777;
        out.owner = status.st_uid;
        out.group = status.st_gid;
        out.isinput = input.known && status.st_dev == input.device && status.st_ino == input.inode;
    }
    int errnum = maketemporary(out);
    // Without a temporary file the output is written in place at the end,
    // which a folder that takes no new file refuses for a new one as it
    // refused the temporary one: that output can never be written.
    bool refusesnew = errnum == EACCES || errnum == EPERM || errnum == EROFS;
    if (errnum != 0 && !out.isinput && (out.existed || !refusesnew)) errnum = holdbytes(out);
    return errnum;
}

int reserveoutput(outputfile& out, uint64_t size) {
    if (!out.overwrites) return 0;
    if (size > static_cast<uint64_t>(std::numeric_limits<off_t>::max())) return EFBIG;
    return reserveroom(out.fd, static_cast<off_t>(size));
}

int writeoutput(outputfile& out, const char* bytes, std::size_t size) {
    return out.held ? holdtext(out.text, bytes, size) : writeall(out.fd, bytes, size);
}

int closeoutput(outputfile& out, int errnum) {
    if (out.held && errnum != 0) dropheldtext(out.text);
    if (out.held) return errnum != 0 ? errnum : writeheld(out);
    if (out.fd < 0) return errnum;
    if (out.temporary.empty()) {
        if (out.overwrites) errnum = cuttowritten(out.fd, errnum);
        if (::close(out.fd) != 0 && errnum == 0) errnum = errno;
        out.fd = -1;
        return errnum;
    }
    if (errnum == 0) return finishtemporary(out);
    ::close(out.fd);
    out.fd = -1;
    removetemporary(out);
    return errnum;
}
