/*
 * Keeps a page-aligned range over an array of doubles and has the kernel populate it in steps,
 * each up to the target aimpages set.
 */
#include "stages/valuepages.hpp"

#include <sys/mman.h>

#include <algorithm>

namespace {

constexpr uintptr_t pagesize = 4096;

uintptr_t pagebelow(const double* at) { return reinterpret_cast<uintptr_t>(at) & ~(pagesize - 1); }

}  // namespace

valuepages pagesof(double* values, std::size_t count) {
    valuepages pages;
    // An array starting at 0x1010 is faulted in from 0x2000 on, without its partial first page.
    pages.faultedto = pagebelow(values) + pagesize;
    pages.limit = pagebelow(values + count);
    return pages;
}

bool aimpages(valuepages& pages, const double* end) {
    pages.target = std::min(pagebelow(end), pages.limit);
    return pages.target > pages.faultedto;
}

void faultpages(valuepages& pages) {
#if defined(MADV_POPULATE_WRITE)
    void* from = reinterpret_cast<void*>(pages.faultedto);
    // Needs a target above faultedto, as when aimpages returned true; otherwise the unsigned
    // length would wrap.
    if (::madvise(from, pages.target - pages.faultedto, MADV_POPULATE_WRITE) == 0) {
        pages.faultedto = pages.target;
        return;
    }
#endif
    // A kernel without it: the pages come in as they are written.
    pages.limit = 0;
}
