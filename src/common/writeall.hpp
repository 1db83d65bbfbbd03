// Writing bytes to a descriptor whole, through short writes and interrupted
// calls: what the output file, the held text and its scratch file, and the
// last line of a run out of memory share.
#pragma once

#include <cstddef>

// Writes all of `bytes` to `fd`; 0 or the system's error number.
int writeall(int fd, const char* bytes, std::size_t size);
