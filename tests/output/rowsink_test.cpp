#include "keptsink.hpp"

#include <gtest/gtest.h>

#include <cerrno>
#include <cfloat>
#include <climits>
#include <cstring>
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
    keptmatrix sub;
    int32_t m = 0;
};

writtencase makesub(int32_t m) {
    const std::vector<double> samples = {0.0, -0.0, 1.0, 0.5, -2.2250738585072014e-308, -DBL_MAX, 123456789.0,
                                         -std::numeric_limits<double>::denorm_min(), 1e-5, 0.0001, 999999.5,
                                         -1.2345678e-100, 3.14159265358979};
    std::mt19937 random(static_cast<unsigned>(m));
    writtencase made;
    auto size = static_cast<std::size_t>(m);
    made.m = m;
    made.sub.values.resize(size * size);
    for (std::size_t k = 0; k < size * size; ++k) {
        double value = k % 3 ? samples[random() % samples.size()] : std::ldexp(double(random()) - 2e9, int(random() % 80) - 40);
        made.sub.values[k] = value;
    }
    const int32_t ids[] = {INT32_MIN, INT32_MAX, 0, -1, 7, 123456};
    for (std::size_t k = 0; k < size; ++k) made.sub.ids.push_back(ids[k % 6] - (k % 6 > 1 ? int32_t(k) : 0));
    return made;
}

std::string expected(const writtencase& made) {
    std::vector<int32_t> all;
    for (int32_t k = 0; k < made.m; ++k) all.push_back(k);
    return referencesubmatrix(made.sub.ids, made.sub.values, made.m, all);
}

// Pieces of a byte, of a few rows and of the production size: pieces of one
// row, of several, and of the whole table, sent in order.
TEST(rowsink, writes_the_rows_in_order_in_pieces_of_every_size) {
    tempfolder folder;
    std::string path = (folder.path / "sub.txt").string();
    for (int32_t m : {0, 1, 7, 300}) {
        writtencase made = makesub(m);
        std::string want = expected(made);
        for (std::size_t buffersize : {std::size_t{1}, std::size_t{100}, std::size_t{20000}, writesettings{}.buffersize}) {
            SCOPED_TRACE(testing::Message() << "m " << m << " buffer " << buffersize);
            writesettings settings;
            settings.buffersize = buffersize;
            ASSERT_EQ(writekept(path, made.sub, settings), 0);
            EXPECT_EQ(slurpfile(path), want);
        }
    }
}

// A refused write comes back, whichever piece it falls on.
TEST(rowsink, a_full_disk_is_reported) {
    for (int32_t m : {0, 7, 300}) {
        SCOPED_TRACE(testing::Message() << "m " << m);
        writtencase made = makesub(m);
        EXPECT_EQ(writekept("/dev/full", made.sub, {100}), ENOSPC);
        EXPECT_EQ(writekept("/dev/full", made.sub), ENOSPC);
    }
}

}  // namespace

namespace {

// A row kept as text is written in each layout: its values in one copy where
// they were kept after the layout's separator, one by one where not.
TEST(rowsink, text_rows_are_laid_out_whatever_separator_they_were_kept_with) {
    const std::vector<int32_t> chosen{0, 1, 2};
    struct layoutcase {
        subformat format;
        std::string written;
    };
    for (char kept : {'\t', ' '}) {
        keptrows rows;
        rows.separator = kept;
        ASSERT_TRUE(startrows(rows, chosen, 3, keptform::text));
        for (std::size_t k = 0; k < 3; ++k) {
            std::string id = "row" + std::to_string(k);
            startrowtext(textof(rows, k), id.data(), id.size());
            for (const char* value : {"0.50", "-1", "2e3"}) addvaluetext(textof(rows, k), value, std::strlen(value));
        }
        for (const layoutcase& c : std::vector<layoutcase>{
                 {subformat::lsmat, "row0\t0.50\t-1\t2e3\nrow1\t0.50\t-1\t2e3\n"},
                 {subformat::phylip, "row0       0.50 -1 2e3\nrow1       0.50 -1 2e3\n"},
                 {subformat::phyliplower, "row0      \nrow1       0.50\n"},
             }) {
            SCOPED_TRACE(testing::Message() << "kept after '" << kept << "', layout " << static_cast<int>(c.format));
            formattedrows text;
            formatrows(rows, 0, 2, c.format, false, text);
            ASSERT_FALSE(text.nomemory);
            EXPECT_EQ(std::string(text.bytes.get(), text.size), c.written);
        }
    }
}

}  // namespace
