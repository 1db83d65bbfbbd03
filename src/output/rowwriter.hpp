// Writing the sub-matrix table's lines: formatting them takes most of the time
// of a large sub-matrix, so rows are formatted on several threads and written
// in order, in large writes.
#pragma once

#include <cstddef>

#include "matrixfiles.hpp"

// Writes the count line and the m rows of `sub` to `fd`; returns 0 or the
// system's error number. With more than one thread, `threads` workers format
// groups of rows into a ring of two buffers a worker, each taking the next
// group as it finishes one, while this thread writes them in order.
int writerows(int fd, const itemmatrix& sub, int threads, const writesettings& settings = {});
