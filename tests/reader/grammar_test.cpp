// Where each field of a table's records lies, by the grammar, against a walk
// over the records one field at a time: square and lower-triangular, with
// and without a name before the values.
#include "reader/grammar.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

namespace {

struct layoutcase {
    tableformat format;
    bool lower;
};

const std::vector<layoutcase> layouts{
    {tableformat::table, false}, {tableformat::lsmat, false}, {tableformat::phylip, false}, {tableformat::phylip, true}};

TEST(grammar, every_field_lies_where_a_walk_over_the_records_finds_it) {
    for (const layoutcase& c : layouts) {
        for (int32_t n : {0, 1, 2, 3, 7, 40}) {
            SCOPED_TRACE(testing::Message() << static_cast<int>(c.format) << (c.lower ? " lower" : " square") << ", n " << n);
            tablegrammar grammar = recordgrammar(n, c.format, c.lower);
            int64_t field = 0;
            for (int64_t record = 0; record < n; ++record) {
                ASSERT_EQ(recordstart(grammar, record), field);
                int64_t values = c.lower ? record : n;
                ASSERT_EQ(widthof(grammar, record), grammar.lead + values);
                for (int64_t at = 0; at < grammar.lead + values; ++at, ++field) {
                    ASSERT_EQ(recordof(grammar, field), record) << field;
                    fieldrole role = at == 0 ? fieldrole::identifier
                                             : at < grammar.lead ? fieldrole::name : fieldrole::value;
                    ASSERT_EQ(roleof(grammar, field), role) << field;
                }
            }
            EXPECT_EQ(grammar.total, field);
            EXPECT_EQ(recordof(grammar, grammar.total), n);
        }
    }
}

// A lower-triangular table of 100,000 items has five billion fields: the
// record of each field around every thousandth record's start is found exactly.
TEST(grammar, a_large_lower_triangle_places_fields_exactly) {
    const int32_t n = 100000;
    tablegrammar grammar = recordgrammar(n, tableformat::phylip, true);
    EXPECT_EQ(grammar.total, int64_t{n} + int64_t{n} * (n - 1) / 2);
    for (int64_t record = 1; record < n; record += 997) {
        int64_t start = recordstart(grammar, record);
        EXPECT_EQ(recordof(grammar, start - 1), record - 1);
        EXPECT_EQ(recordof(grammar, start), record);
        EXPECT_EQ(recordof(grammar, start + record), record);  // its last value
        EXPECT_EQ(recordof(grammar, start + record + 1), record + 1);
    }
    EXPECT_EQ(recordof(grammar, grammar.total - 1), n - 1);
    EXPECT_EQ(recordof(grammar, grammar.total), n);
}

}  // namespace
