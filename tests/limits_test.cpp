// The edges of what the reader and the writer take: fields of megabytes, the
// largest count, the widest lines, tables that end just at a block's edge.
#include <gtest/gtest.h>

#include <cfloat>
#include <climits>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "keptsink.hpp"
#include "reference.hpp"
#include "toolrun.hpp"

namespace {

namespace fs = std::filesystem;

TEST(limits, tool_reads_fields_of_megabytes) {
    tempfolder folder;
    // A label and a name of 3 MB each, an identifier of a million leading
    // zeros and a value of a million digits: each spans several blocks.
    const std::string huge(3 << 20, 'w');
    const std::string longid = std::string(1 << 20, '0') + "7";
    const std::string longvalue = "0." + std::string(1000000, '0') + "1e1000000";
    putfile(folder.path / "table.txt",
            "2 " + huge + " a b\n" + longid + " " + huge + " " + longvalue + " 2\n-8 y 3 4\n");
    toolrun run = runtool({"-i", "table.txt", "-o", "sub.txt", "-n", "2"}, folder.path);
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.out, "");
    EXPECT_EQ(slurpfile(folder.path / "sub.txt"), "2\n7\t0.1\t2\n-8\t3\t4\n");
}

// A number longer than the read buffer is read in pieces; what it reads as,
// and a message about it, are those of the whole field.
TEST(limits, numbers_longer_than_a_block_read_as_whole_fields) {
    tempfolder folder;
    const std::string ones(600000, '1'), zeros(600000, '0');
    struct longcase {
        std::string text;
        std::string count;
        std::string out;  // the sub-matrix, or the message
    };
    for (const longcase& c : std::vector<longcase>{
             {zeros + "2 n a b\n1 a " + zeros + "5 " + zeros + ".25e" + zeros + "1\n-" + zeros + "3 y 3 4\n", "2",
              "2\n1\t5\t2.5\n-3\t3\t4\n"},
             {"2 n a b\n1 a 1 2\n2 b " + ones + "e 4\n", "1",
              "ERROR: t.txt: line 3: expected a number, found '" + std::string(40, '1') + "'\n"},
             {"2 n a b\n1 a 1 2\n2 b 0." + ones + "e+x 4\n", "0",
              "ERROR: t.txt: line 3: expected a number, found '0." + std::string(38, '1') + "'\n"},
             {"2 n a b\n1 a 1 2\n2 b 3 " + ones + "\n", "1",
              "ERROR: t.txt: line 3: the value is beyond the finite doubles, found '" + std::string(40, '1') + "'\n"},
             {"1 n a\n" + ones + "x 1\n", "1",
              "ERROR: t.txt: line 2: the identifier is beyond the signed 32-bit range, found '" + std::string(40, '1') +
                  "'\n"},
             {ones + " a b", "1",
              "ERROR: t.txt: line 1: the item count is beyond the signed 32-bit range, found '" + std::string(40, '1') +
                  "'\n"},
         }) {
        putfile(folder.path / "t.txt", c.text);
        std::filesystem::remove(folder.path / "sub.txt");
        toolrun run = runtool({"-i", "t.txt", "-o", "sub.txt", "-n", c.count}, folder.path);
        if (c.out.rfind("ERROR: ", 0) == 0) {
            EXPECT_EQ(run.status, 1);
            EXPECT_EQ(run.out, c.out);
        } else {
            EXPECT_EQ(run.status, 0) << run.out;
            EXPECT_EQ(slurpfile(folder.path / "sub.txt"), c.out);
        }
    }
}

TEST(limits, tool_takes_the_largest_count_without_overflow) {
    tempfolder folder;
    // One label more than the count is 2^31, beyond the signed 32-bit range.
    putfile(folder.path / "t.txt", "2147483647 name a b\n");
    for (const char* count : {"3", "2147483647"}) {
        toolrun run = runtool({"-i", "t.txt", "-o", "sub.txt", "-n", count}, folder.path);
        EXPECT_EQ(run.status, 1);
        EXPECT_EQ(run.out, "ERROR: t.txt: line 1: the header ends after 3 of 2147483648 labels\n");
        EXPECT_FALSE(fs::exists(folder.path / "sub.txt"));
    }
}

// Every value as wide as "%g" writes one and every identifier as wide as an
// integer gets, so a line is as long as a line of m items can be.
TEST(limits, writer_fills_the_widest_lines) {
    const std::vector<double> widest = {-2.2250738585072014e-308, -DBL_MAX,
                                        -std::numeric_limits<double>::denorm_min(), -1.2345678e-100};
    for (int32_t m : {1, 7, 300}) {
        SCOPED_TRACE(m);
        auto size = static_cast<std::size_t>(m);
        keptmatrix sub;
        sub.ids.assign(size, INT32_MIN);
        sub.values.resize(size * size);
        for (std::size_t k = 0; k < sub.values.size(); ++k) sub.values[k] = widest[k % widest.size()];
        std::vector<int32_t> all(size);
        for (std::size_t k = 0; k < size; ++k) all[k] = static_cast<int32_t>(k);
        tempfolder folder;
        ASSERT_EQ(writekept((folder.path / "sub.txt").string(), sub), 0);
        EXPECT_EQ(slurpfile(folder.path / "sub.txt"), referencesubmatrix(sub.ids, sub.values, m, all));
    }
}

// The reader takes a file in blocks of a power of two; a table whose last
// field ends at, just before or just after such an edge, or whose number is
// cut by it, reads as the reference reads the same bytes.
TEST(limits, tables_that_end_at_a_block_edge) {
    tempfolder folder;
    fs::path path = folder.path / "t.txt";
    const std::vector<std::string> tails = {"0.25", "-7", "1e5", "5.", "1e", "1e+", "-", "x"};
    for (std::size_t edge : {std::size_t{1} << 18, std::size_t{1} << 19, std::size_t{1} << 20}) {
        for (const std::string& tail : tails) {
            for (std::size_t cut = 0; cut <= tail.size() + 1; ++cut) {
                for (const std::string& rest : {std::string(), std::string(" 9\n2 b 3 4\n")}) {
                    // The pad name puts the tail's first byte `cut` bytes before the edge.
                    std::string head = "2 n a b\n1 ";
                    std::string text = head + std::string(edge - cut - head.size() - 1, 'p') + " " + tail + rest;
                    SCOPED_TRACE(testing::Message() << "edge " << edge << " tail '" << tail << "' cut " << cut
                                                    << " rest " << rest.size());
                    putfile(path, text);
                    matrixinput input;
                    readfailure failure = openinput(path.string(), input);
                    int32_t n = 0;
                    keptmatrix sub;
                    std::vector<int32_t> all = {0, 1};
                    if (failure.kind == readerror::none) failure = readtableheader(input, n);
                    if (failure.kind == readerror::none) failure = readkept(input, n, all, sub);
                    closeinput(input);
                    referencetable expected = referenceread(text);
                    ASSERT_EQ(showfailure(failure), showfailure(expected.failure));
                    if (failure.kind == readerror::none) {
                        EXPECT_EQ(sub.values, expected.values);
                    }
                }
            }
        }
    }
}

}  // namespace
