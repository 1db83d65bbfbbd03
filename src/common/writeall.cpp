/*
 * Repeats write on what remains until nothing does or a call fails.
 */
#include "common/writeall.hpp"

#include <unistd.h>

#include <cerrno>

int writeall(int fd, const char* bytes, std::size_t size) {
    while (size > 0) {
        ssize_t written = ::write(fd, bytes, size);
        if (written < 0) {
            // Interrupted before any byte went out, so the same range is retried.
            if (errno == EINTR) continue;
            return errno;
        }
        bytes += written;
        size -= static_cast<std::size_t>(written);
    }
    return 0;
}
