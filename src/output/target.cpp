#include "output/target.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <string_view>
#include <vector>

namespace {

std::string folderof(const std::string& path) {
    std::size_t slash = path.rfind('/');
    if (slash == std::string::npos) return ".";
    if (slash == 0) return "/";
    return path.substr(0, slash);
}

std::string nameof(const std::string& path) {
    std::size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// Follows the symbolic links at the end of `path` to the file that is written,
// stopping at a path that names a descriptor of the process. The target need
// not exist: a dangling link is written through.
int followlinks(const std::string& path, std::string& target) {
    target = path;
    for (int hop = 0; hop < 40; ++hop) {
        if (descriptorof(target) >= 0) return 0;
        struct stat status;
        if (::lstat(target.c_str(), &status) != 0) return errno == ENOENT ? 0 : errno;
        if (!S_ISLNK(status.st_mode)) return 0;
        std::vector<char> link(static_cast<std::size_t>(status.st_size > 0 ? status.st_size : PATH_MAX) + 1);
        ssize_t length = ::readlink(target.c_str(), link.data(), link.size());
        if (length < 0) return errno;
        if (static_cast<std::size_t>(length) == link.size()) continue;  // it grew meanwhile: look again
        std::string text(link.data(), static_cast<std::size_t>(length));
        target = text.starts_with('/') ? text : folderof(target) + "/" + text;
    }
    return ELOOP;
}

// Whether a character device is a terminal: asked of an open descriptor, as
// isatty must be, opened so as neither to wait nor to take the terminal.
bool isterminaldevice(const outputtarget& target) {
    if (target.descriptor >= 0) return ::isatty(target.descriptor) == 1;
    int fd = ::open(target.file.c_str(), O_WRONLY | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return false;
    bool terminal = ::isatty(fd) == 1;
    ::close(fd);
    return terminal;
}

}  // namespace

int descriptorof(const std::string& path) {
    if (path == "/dev/stdin") return 0;
    if (path == "/dev/stdout") return 1;
    if (path == "/dev/stderr") return 2;
    for (std::string_view prefix : {"/dev/fd/", "/proc/self/fd/"}) {
        if (path.size() <= prefix.size() || path.size() > prefix.size() + 9 || path.compare(0, prefix.size(), prefix) != 0)
            continue;
        int fd = 0;
        for (std::size_t at = prefix.size(); at < path.size(); ++at) {
            if (path[at] < '0' || path[at] > '9') return -1;
            fd = fd * 10 + (path[at] - '0');
        }
        return fd;
    }
    return -1;
}

outputtarget resolvetarget(const std::string& path) {
    outputtarget target;
    target.path = path;
    if (path.empty()) {
        target.errnum = ENOENT;
        return target;
    }
    target.errnum = followlinks(path, target.file);
    if (target.errnum != 0) return target;
    target.folder = folderof(target.file);
    target.name = nameof(target.file);
    target.descriptor = descriptorof(target.file);
    target.format = descriptorof(path) >= 0 ? outputformat::none : formatofname(path);
    struct stat status {};
    if (target.descriptor < 0) {
        struct stat folder {};
        if (::stat(target.folder.c_str(), &folder) != 0) target.errnum = errno;
        else if (!S_ISDIR(folder.st_mode)) target.errnum = ENOTDIR;
        if (target.errnum != 0) return target;
    }
    bool found = target.descriptor >= 0 ? ::fstat(target.descriptor, &status) == 0
                                        : ::stat(target.file.c_str(), &status) == 0;
    target.fifo = found && S_ISFIFO(status.st_mode);
    target.chardevice = found && S_ISCHR(status.st_mode);
    target.device = target.chardevice ? status.st_rdev : 0;
    target.terminal = target.chardevice && isterminaldevice(target);
    return target;
}

void releasereader(const outputtarget& target) {
    if (!target.fifo) return;
    // With no reader there, the open fails with ENXIO, and there is nobody to release.
    int fd = ::open(target.file.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd >= 0) ::close(fd);
}
