// The pages of the kept values, faulted in ahead of the conversion that
// writes them. Threads converting neighbouring rows at once would each take
// the fault of a page they write first, and wait on one another for the page
// table's lock: one thread faulting the pages of a block in while the others
// scan it takes that off them.
#pragma once

#include <cstddef>
#include <cstdint>

struct valuepages {
    uintptr_t faultedto = 0;  // the pages below are in
    uintptr_t limit = 0;      // the end of the values' last whole page; 0 once faulting is off
    uintptr_t target = 0;     // where the stage under way faults them in to
};

// The pages of `count` values at `values`, none faulted in yet.
valuepages pagesof(double* values, std::size_t count);

// Aims the next stage at the pages below `end`; true when some are to be faulted in.
bool aimpages(valuepages& pages, const double* end);

// Faults in the pages up to the aim. The values' bytes do not change: other
// threads may be writing values on the same pages meanwhile.
void faultpages(valuepages& pages);
