// Loaded into the tool with LD_PRELOAD by a test: close() of any descriptor
// whose path holds FAILCLOSE_MARKER closes it but reports EIO, as a file
// system that finds a write failed late (NFS, a full quota) does.
#include <dlfcn.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

extern "C" int close(int fd) {
    using closer = int (*)(int);
    static closer real = reinterpret_cast<closer>(dlsym(RTLD_NEXT, "close"));
    const char* marker = std::getenv("FAILCLOSE_MARKER");
    char link[64], path[4096];
    std::snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
    ssize_t length = marker ? readlink(link, path, sizeof path - 1) : -1;
    int result = real(fd);
    if (length > 0) {
        path[length] = '\0';
        if (std::strstr(path, marker) != nullptr) {
            errno = EIO;
            return -1;
        }
    }
    return result;
}
