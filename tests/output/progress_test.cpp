/*
 * Pins the exact text of progresstext: a total of 0 gives the amount read and the rate, while a
 * nonzero total gives the share, the rate and, if bytes remain and some were read, the time left.
 */
#include "output/progress.hpp"

#include <gtest/gtest.h>

#include <vector>

namespace {

TEST(progress, line_tells_share_rate_and_time_left) {
    struct linecase {
        uint64_t done, total;
        double seconds;
        const char* line;
    };
    // Time left is the remaining bytes over the mean rate so far: 59 GB at 250 MB/s is 236 s,
    // written 3 min 56 s, while the case in hours drops its seconds.
    for (const linecase& c : std::vector<linecase>{
             {0, 0, 1.0, "submatrix: 0.0 MB read, 0 MB/s"},
             {80000000, 0, 2.0, "submatrix: 80 MB read, 40 MB/s"},
             {5500000, 0, 0.5, "submatrix: 5.5 MB read, 11 MB/s"},
             {12345000000, 0, 10.0, "submatrix: 12.3 GB read, 1234 MB/s"},
             {37000000, 148000000, 1.0, "submatrix: 25% of 148 MB, 37 MB/s, 3 s left"},
             {1000000000, 60000000000, 4.0, "submatrix: 2% of 60.0 GB, 250 MB/s, 3 min 56 s left"},
             {12000000, 60000000000, 4.0, "submatrix: 0% of 60.0 GB, 3 MB/s, 5 h 33 min left"},
             {0, 148000000, 1.0, "submatrix: 0% of 148 MB, 0 MB/s"},
             {148000000, 148000000, 2.0, "submatrix: 100% of 148 MB, 74 MB/s"},
         }) {
        EXPECT_EQ(progresstext(c.done, c.total, c.seconds), c.line);
    }
}

}  // namespace
