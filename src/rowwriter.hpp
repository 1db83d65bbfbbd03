// Writing the sub-matrix table's lines: formatting them takes most of the time
// of a large sub-matrix, so rows are formatted on several threads and written
// in order, in large writes.
#pragma once

#include <cstddef>

#include "matrixfiles.hpp"

struct writesettings {
    // What one formatted group of rows may take; a row that may need more
    // gets a buffer of its own size. Tests make it tiny to cut often.
    std::size_t buffersize = std::size_t{1} << 20;
};

// Writes the count line and the m rows of `sub` to `fd`; returns 0 or the
// system's error number. With more than one thread, `threads` workers format
// groups of rows, two buffers each, while this thread writes them in order.
int writerows(int fd, const itemmatrix& sub, int threads, const writesettings& settings = {});
