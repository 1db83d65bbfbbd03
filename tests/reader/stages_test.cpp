// The stages of the reading on regions made by hand, each stage's own output:
// the plan of each chunk (its field, its line, whether it holds a kept row),
// the reading of each chunk (how many of its tokens read as one sound field
// each, and the values it keeps, bit for bit), and the cursor's reading from
// a known place.
#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cstring>
#include <string>
#include <vector>

#include "common/messages.hpp"
#include "numbers/numbers.hpp"
#include "numbers/sixdigits.hpp"
#include "numbers/valueformat.hpp"
#include "numbers/whitespace.hpp"
#include "reader/chunkcount.hpp"
#include "reader/chunkplan.hpp"
#include "reader/chunkstream.hpp"
#include "reader/records.hpp"
#include "support.hpp"

namespace {

// A region as the reader holds it: its bytes, then what a window past its end may touch.
std::string regionof(const std::string& text) { return text + std::string(2 * 64 + 1, '\0'); }

struct planned {
    int64_t field;
    int64_t line;
    std::size_t tokens;
    bool kept;
    std::size_t regular;
    bool operator==(const planned&) const = default;
};

std::ostream& operator<<(std::ostream& out, const planned& plan) {
    return out << "field " << plan.field << " line " << plan.line << " tokens " << plan.tokens << " kept " << plan.kept
               << " regular " << plan.regular;
}

// Counts, plans and reads the chunks of `chunksize` bytes of the records `text`.
std::vector<planned> stagesof(const std::string& text, int32_t n, const std::vector<int32_t>& chosen,
                              std::size_t chunksize, keptrows& rows) {
    std::string region = regionof(text);
    std::vector<chunkcount> counts;
    for (std::size_t begin = 0; begin < text.size(); begin += chunksize) {
        counts.emplace_back();
        countchunk(region.data(), 0, text.size(), begin, std::min(text.size(), begin + chunksize), false, counts.back());
    }
    tablegrammar grammar = tablegrammarof(n);
    startrows(rows, chosen, chosen.size());
    std::vector<chunkplan> plans(counts.size());
    planchunks(counts, grammar, rows, 0, 1, plans);
    std::vector<planned> got;
    for (std::size_t chunk = 0; chunk < plans.size(); ++chunk) {
        chunkplan& plan = plans[chunk];
        if (plan.tokens > 0)
            plan.regular = readregular(region.data(), counts[chunk].first, text.size(), grammar, rows, plan.field,
                                       plan.tokens);
        got.push_back({plan.field, plan.line, plan.tokens, plan.kept, plan.regular});
    }
    return got;
}

// The records of a table of three items, as the reader meets them after the header.
const std::string records = "10 a 1 2 3\n20 b 4 5 6\n30 c 7 8 9\n";

TEST(stages, the_plan_gives_each_chunk_its_field_and_line_and_the_reading_tells_what_is_regular) {
    struct stagecase {
        const char* name;
        std::string text;
        std::vector<int32_t> chosen;
        std::size_t chunksize;
        std::vector<planned> want;
    };
    const std::vector<stagecase> cases = {
        {"one chunk", records, {1}, 100, {{0, 1, 15, true, 15}}},
        // "10 a 1 |2 3\n20 |b 4 5 6|\n30 c 7| 8 9\n": a token cut by a chunk's end
        // is the chunk's where it starts.
        {"chunks cut inside records and tokens", records, {1}, 7,
         {{0, 1, 3, false, 3}, {3, 1, 3, true, 3}, {6, 2, 4, true, 4}, {10, 3, 3, false, 3}, {13, 3, 2, false, 2}}},
        {"beyond the table's last field, nothing is planned", records + "40 d 1 1 1\n", {0}, 11,
         {{0, 1, 5, true, 5}, {5, 2, 5, false, 5}, {10, 3, 5, false, 5}, {15, 4, 0, false, 0}}},
        // The glued value holds two fields: the plan of every chunk after it
        // is one field short, and reading it stops at once, a name where an
        // identifier should be; the cursor's reader reads them again.
        {"a glued value stops the reading at its token", "10 a 1 2 3\n20 b 4 5-6\n30 c 7 8 9\n", {2}, 11,
         {{0, 1, 5, false, 5}, {5, 2, 4, false, 3}, {9, 3, 5, true, 1}}},
        {"a word where a value should be", "10 a 1 x 3\n20 b 4 5 6\n30 c 7 8 9\n", {2}, 100, {{0, 1, 15, true, 3}}},
        {"an identifier glued to the name", "10 a 1 2 3\n20b 4 5 6\n30 c 7 8 9\n", {0}, 100, {{0, 1, 14, true, 5}}},
        {"a value beyond the doubles, kept or not", "10 a 1 2 3\n20 b 1e999 5 6\n30 c 7 8 9\n", {0}, 100,
         {{0, 1, 15, true, 7}}},
        {"an identifier beyond 32 bits", "10 a 1 2 3\n2147483648 b 4 5 6\n30 c 7 8 9\n", {2}, 100,
         {{0, 1, 15, true, 5}}},
    };
    for (const stagecase& c : cases) {
        SCOPED_TRACE(c.name);
        keptrows rows;
        EXPECT_EQ(stagesof(c.text, 3, c.chosen, c.chunksize, rows), c.want);
    }
}

// The values a chunk keeps are what the number reader gives, bit for bit, as
// doubles; as six digits when they are only formatted, which format as the
// double would.
TEST(stages, a_chunk_read_keeps_its_values_bit_for_bit) {
    const std::vector<std::string> values = {"0",      "-0",       "0.1",         "1e-5",     "123456.5", "999999.5",
                                             "7.25e+300", "-2.5E-7", "3.14159265358979", "1" + std::string(30, '0'),
                                             "0.000012345650000000001", "5e-324"};
    const auto n = static_cast<int32_t>(values.size());
    std::string text;
    for (int32_t i = 0; i < n; ++i) {
        text += std::to_string(100 + i) + " r";
        for (const std::string& value : values) text += " " + value;
        text += "\n";
    }
    std::vector<int32_t> all;
    for (int32_t i = 0; i < n; ++i) all.push_back(i);
    for (bool boxed : {false, true}) {
        SCOPED_TRACE(boxed ? "boxed" : "doubles");
        std::string region = regionof(text);
        keptrows rows;
        ASSERT_TRUE(startrows(rows, all, all.size()));
        rows.boxed = boxed;
        tablegrammar grammar = tablegrammarof(n);
        ASSERT_EQ(readregular(region.data(), 0, text.size(), grammar, rows, 0, static_cast<std::size_t>(grammar.total)),
                  static_cast<std::size_t>(grammar.total));
        for (std::size_t k = 0; k < all.size(); ++k) {
            EXPECT_EQ(idof(rows, k), static_cast<int32_t>(100 + k));
            for (std::size_t column = 0; column < all.size(); ++column) {
                SCOPED_TRACE(values[column]);
                double got = rowof(rows, k)[column];
                double want = scandouble(values[column].c_str()).value;
                sixdigits six;
                if (unboxsix(got, six)) {
                    EXPECT_TRUE(boxed);
                    char shown[32], wanted[32];
                    *formatsix(shown, six) = '\0';
                    *formatvalue(wanted, want) = '\0';
                    EXPECT_STREQ(shown, wanted);
                } else {
                    EXPECT_EQ(std::bit_cast<uint64_t>(got), std::bit_cast<uint64_t>(want));
                }
            }
        }
    }
}

// The cursor's reader from a field planned mid-record, on a cursor over a
// region's bytes: it reads what the grammar says each field is, keeps the
// chosen ones, and, given `tillend`, stops quietly where the bytes end.
TEST(stages, the_cursor_reads_fields_from_a_known_place) {
    // From the second value of record 1 on: "5 6\n30 c 7 8 9\n".
    const std::string rest = "5-6\n30 c 7 8 9\n";
    tablegrammar grammar = tablegrammarof(3);
    std::vector<int32_t> chosen = {1, 2};
    struct cursorcase {
        std::string text;
        bool tillend;
        int64_t to;
        int64_t reached;
        std::string failure;  // the message, or empty
    };
    for (const cursorcase& c : std::vector<cursorcase>{
             {rest, true, grammar.total, 15, ""},
             {rest, false, grammar.total, 15, ""},
             {rest, true, 10, 10, ""},
             {"5-6\n30 c 7 8", true, grammar.total, 14, ""},
             {"5-6\n30 c 7 8", false, grammar.total, 14, "t: line 2: the table ends after 2 of 3 records"},
             {"5-6\n30 c 7 x 9\n", true, grammar.total, 13, "t: line 2: expected a number, found 'x'"},
         }) {
        SCOPED_TRACE(c.text + (c.tillend ? " till its end" : ""));
        keptrows rows;
        ASSERT_TRUE(startrows(rows, chosen, 2));
        matrixinput cursor;
        openmemory(std::span<const char>(c.text.data(), c.text.size()), cursor);
        int64_t field = 8;  // record 1's second value
        readfailure failure = readfields(cursor, grammar, rows, field, c.to, c.tillend);
        closeinput(cursor);
        EXPECT_EQ(failure.kind == readerror::none ? std::string() : describe(failure, "t"), c.failure);
        EXPECT_EQ(field, c.reached);
        // Record 1 is kept at columns 1 and 2: its glued "5-6" is 5 and -6.
        EXPECT_EQ(rowof(rows, 0)[0], 5);
        EXPECT_EQ(rowof(rows, 0)[1], -6);
        if (c.reached >= 14) {
            EXPECT_EQ(idof(rows, 1), 30);
            EXPECT_EQ(rowof(rows, 1)[0], 8);
        }
    }
}

void nostage(void*, std::size_t) {}

// The stream of a file's chunks stops before the chunk of the first fault
// and tells where the blocks go on: just after the last token it took, on
// that token's line, at the field after it; the chosen fields of the chunks
// before are kept. Runs of line feeds between the records put chunk
// boundaries among them, so that chunks start with line feeds.
TEST(stages, the_stream_stops_before_the_chunk_of_a_fault_and_tells_the_place_after_its_last_token) {
    const int32_t n = 12;
    std::string text;
    for (int32_t record = 0; record < n; ++record) {
        text += std::to_string(record) + " r" + std::to_string(record);
        for (int32_t column = 0; column < n; ++column)
            text += record == 9 && column == 2 ? " x" : " " + std::to_string(record * 100 + column) + ".5";
        text += std::string(static_cast<std::size_t>(1 + record % 5), '\n');
    }
    tempfolder folder;
    const std::string path = (folder.path / "table").string();
    putfile(path, text);
    const tablegrammar grammar = tablegrammarof(n);
    const std::vector<int32_t> chosen = {1};
    std::size_t fault = text.find(" x ") + 1;
    workerpool pool;
    ASSERT_EQ(startpool(pool, 3, nostage, nullptr), 0);
    struct stopped {
        workerpool& pool;
        ~stopped() { stoppool(pool); }
    } stopfirst{pool};
    chunkstream stream;
    for (std::size_t chunksize = 5; chunksize <= 90; ++chunksize) {
        SCOPED_TRACE(chunksize);
        // Where the chunk of the fault begins, and the last token before it.
        std::size_t begin = fault / chunksize * chunksize;
        streamplace expected;
        for (std::size_t at = 0; at < begin; ++at)
            if (!isspacebyte(text[at]) && (at == 0 || isspacebyte(text[at - 1]))) {
                ++expected.field;
                expected.offset = text.find_first_of(" \n", at);
            }
        expected.line = 1 + std::count(text.begin(), text.begin() + static_cast<std::ptrdiff_t>(expected.offset), '\n');
        keptrows rows;
        ASSERT_TRUE(startrows(rows, chosen, 1));
        bytesource source;
        ASSERT_EQ(opensource(path, source), 0);
        streamend end = streamchunks(stream, pool, 3, source, grammar, rows, 1, chunksize, streamplace{});
        closesource(source);
        EXPECT_EQ(end.place.offset, expected.offset);
        EXPECT_EQ(end.place.line, expected.line);
        EXPECT_EQ(end.place.field, expected.field);
        EXPECT_EQ(end.chunks, static_cast<int64_t>(fault / chunksize));
        EXPECT_FALSE(end.ringfull);
        // Record 1, kept at its column 1.
        EXPECT_EQ(rowof(rows, 0)[0], 101.5);
    }
}

}  // namespace
