#include "output/rowwriter.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cerrno>
#include <cfloat>
#include <climits>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "reference.hpp"
#include "support.hpp"

namespace {

// A sub-matrix of m items whose values mix every width "%g" writes, from a
// lone 0 to the widest negative exponents, with identifiers of every width.
struct writtencase {
    itemmatrix sub;
    std::vector<double> values;
};

writtencase makesub(int32_t m) {
    const std::vector<double> samples = {0.0, -0.0, 1.0, 0.5, -2.2250738585072014e-308, -DBL_MAX, 123456789.0,
                                         -std::numeric_limits<double>::denorm_min(), 1e-5, 0.0001, 999999.5,
                                         -1.2345678e-100, 3.14159265358979};
    std::mt19937 random(static_cast<unsigned>(m));
    writtencase made;
    auto size = static_cast<std::size_t>(m);
    made.sub.n = made.sub.m = m;
    made.sub.values = std::make_unique<double[]>(size * size);
    made.values.resize(size * size);
    for (std::size_t k = 0; k < size * size; ++k) {
        double value = k % 3 ? samples[random() % samples.size()] : std::ldexp(double(random()) - 2e9, int(random() % 80) - 40);
        made.values[k] = made.sub.values[k] = value;
    }
    const int32_t ids[] = {INT32_MIN, INT32_MAX, 0, -1, 7, 123456};
    for (std::size_t k = 0; k < size; ++k) made.sub.ids.push_back(ids[k % 6] - (k % 6 > 1 ? int32_t(k) : 0));
    return made;
}

std::string expected(const writtencase& made) {
    std::vector<int32_t> all;
    for (int32_t k = 0; k < made.sub.m; ++k) all.push_back(k);
    return referencesubmatrix(made.sub.ids, made.values, made.sub.m, all);
}

int writefile(const std::string& path, const itemmatrix& sub, int threads, const writesettings& settings) {
    int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    if (fd < 0) return errno;
    int errnum = writerows(fd, sub, threads, settings);
    ::close(fd);
    return errnum;
}

// Buffers of a byte, of a few rows and of the production size: groups of one
// row, of rows cut anywhere, and of the whole table, in order at every count
// of threads, more threads than groups too.
TEST(rowwriter, writes_the_rows_in_order_at_every_thread_count) {
    tempfolder folder;
    std::string path = (folder.path / "sub.txt").string();
    for (int32_t m : {0, 1, 7, 300}) {
        writtencase made = makesub(m);
        std::string want = expected(made);
        for (std::size_t buffersize : {std::size_t{1}, std::size_t{100}, std::size_t{20000}, writesettings{}.buffersize}) {
            for (int threads : {1, 2, 3, 8}) {
                SCOPED_TRACE(testing::Message() << "m " << m << " buffer " << buffersize << " threads " << threads);
                writesettings settings;
                settings.buffersize = buffersize;
                ASSERT_EQ(writefile(path, made.sub, threads, settings), 0);
                EXPECT_EQ(slurpfile(path), want);
            }
        }
    }
}

// Rows given back as they are formatted are written all the same, and the
// memory of a row that fills whole pages is gone after: it reads as zeros.
TEST(rowwriter, rows_given_back_as_they_go_are_written_whole) {
    tempfolder folder;
    std::string path = (folder.path / "sub.txt").string();
    for (int threads : {1, 3}) {
        SCOPED_TRACE(testing::Message() << "threads " << threads);
        writtencase made = makesub(1000);  // rows of 8,000 bytes
        std::string want = expected(made);
        writesettings settings;
        settings.release = true;
        settings.buffersize = 50000;  // groups of three rows
        ASSERT_EQ(writefile(path, made.sub, threads, settings), 0);
        EXPECT_EQ(slurpfile(path), want);
        // Row 499 is the middle one of its group: its pages are the group's alone.
        const double* row = made.sub.values.get() + 499 * 1000;
        EXPECT_EQ(std::vector<double>(row, row + 1000), std::vector<double>(1000, 0.0));
    }
}

// A refused write stops the workers at once, whichever group it falls on,
// and the error comes back instead of a hang.
TEST(rowwriter, a_full_disk_is_reported_at_every_thread_count) {
    for (int32_t m : {0, 7, 300}) {
        writtencase made = makesub(m);
        for (int threads : {1, 2, 3, 8}) {
            SCOPED_TRACE(testing::Message() << "m " << m << " threads " << threads);
            writesettings settings;
            settings.buffersize = 100;
            EXPECT_EQ(writefile("/dev/full", made.sub, threads, settings), ENOSPC);
            EXPECT_EQ(writefile("/dev/full", made.sub, threads, writesettings{}), ENOSPC);
        }
    }
}

}  // namespace
