// The ring of kept rows: rows held while it grows keep what they hold, in
// either form a row keeps its fields.
#include "reader/keptrows.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <new>
#include <string>
#include <vector>

namespace {

// Fills row k as only row k would be: its identifier and values tell it apart.
void fillrow(keptrows& rows, std::size_t k) {
    if (keepsidentifiertext(rows)) {
        std::string id = "item" + std::to_string(k);
        startrowtext(textof(rows, k), id.data(), id.size());
    } else {
        idof(rows, k) = static_cast<int32_t>(1000 + k);
    }
    for (std::size_t column = 0; column < rows.m; ++column) {
        if (keepsvaluetext(rows)) {
            std::string value = std::to_string(k) + "." + std::to_string(column) + std::string(k % 3, '0');
            addvaluetext(textof(rows, k), value.data(), value.size());
        } else {
            rowof(rows, k)[column] = static_cast<double>(k) + static_cast<double>(column) / 1000;
        }
    }
}

void expectrow(const keptrows& rows, std::size_t k) {
    SCOPED_TRACE(testing::Message() << "row " << k);
    if (keepsidentifiertext(rows))
        EXPECT_EQ(fieldtext(textof(rows, k), 0), "item" + std::to_string(k));
    else
        EXPECT_EQ(idof(rows, k), static_cast<int32_t>(1000 + k));
    for (std::size_t column = 0; column < rows.m; ++column) {
        if (keepsvaluetext(rows))
            EXPECT_EQ(fieldtext(textof(rows, k), column + 1),
                      std::to_string(k) + "." + std::to_string(column) + std::string(k % 3, '0'));
        else
            EXPECT_EQ(rowof(rows, k)[column], static_cast<double>(k) + static_cast<double>(column) / 1000);
    }
}

const char* formname(keptform form) {
    return form == keptform::numbers ? "numbers" : form == keptform::labelled ? "labelled" : "text";
}

// Rows are held from rows.from on, filled as they come, and the ring grows
// when a row beyond it is wanted: every row held then must move with it,
// the last one too, wherever the ring's slots wrap.
TEST(keptrows, rows_held_while_the_ring_grows_keep_what_they_hold) {
    std::vector<int32_t> chosen;
    for (int32_t k = 0; k < 40; ++k) chosen.push_back(3 * k + 1);
    for (keptform form : {keptform::numbers, keptform::labelled, keptform::text}) {
        for (std::size_t capacity : {std::size_t{1}, std::size_t{2}, std::size_t{5}, std::size_t{16}}) {
            for (std::size_t from : {std::size_t{0}, std::size_t{3}, std::size_t{7}}) {
                SCOPED_TRACE(testing::Message() << formname(form) << " capacity "
                                                << capacity << " from " << from);
                keptrows rows;
                ASSERT_TRUE(startrows(rows, chosen, capacity, form));
                rows.from = from;
                for (std::size_t k = from; k < chosen.size(); ++k) {
                    ASSERT_TRUE(holdrows(rows, k));
                    fillrow(rows, k);
                    for (std::size_t held = from; held <= k; ++held) expectrow(rows, held);
                }
            }
        }
    }
}

// Fitting the ring to fewer rows gives back the slots it grew by, never those
// it started with, and keeps the rows it holds.
TEST(keptrows, the_ring_shrinks_to_what_it_holds_but_not_below_its_start) {
    std::vector<int32_t> chosen;
    for (int32_t k = 0; k < 400; ++k) chosen.push_back(k);
    for (keptform form : {keptform::numbers, keptform::text}) {
        SCOPED_TRACE(formname(form));
        keptrows rows;
        ASSERT_TRUE(startrows(rows, chosen, 40, form));
        fitrows(rows, 2);  // the start is a guess at the rows of a block: kept
        EXPECT_EQ(rows.capacity, 40u);
        for (std::size_t k = 0; k < 300; ++k) {
            ASSERT_TRUE(holdrows(rows, k));
            fillrow(rows, k);
        }
        EXPECT_GE(rows.capacity, 300u);
        rows.from = 250;
        fitrows(rows, 299);  // 50 rows held: shrunk, to half as much again and a little
        EXPECT_EQ(rows.capacity, 50u + 25 + 8);
        for (std::size_t k = 250; k < 300; ++k) expectrow(rows, k);
        rows.from = 296;
        fitrows(rows, 299);  // 4 rows held: not below the start
        EXPECT_EQ(rows.capacity, 40u);
        for (std::size_t k = 296; k < 300; ++k) expectrow(rows, k);
    }
}

TEST(keptrows, the_chosen_list_places_rows_and_columns) {
    std::vector<int32_t> chosen = {2, 5, 6, 11};
    keptrows rows;
    ASSERT_TRUE(startrows(rows, chosen, 4));
    struct placecase {
        int64_t index;
        std::size_t row;  // 4 when not kept
        std::size_t before;
    };
    for (const placecase& c : std::vector<placecase>{{0, 4, 0}, {2, 0, 0}, {3, 4, 1}, {5, 1, 1}, {6, 2, 2},
                                                     {7, 4, 3}, {11, 3, 3}, {12, 4, 4}, {100, 4, 4}}) {
        EXPECT_EQ(rowofrecord(rows, c.index), c.row) << c.index;
        EXPECT_EQ(rowsbefore(rows, c.index), c.before) << c.index;
    }
    // The columns end with a mark beyond every column.
    EXPECT_TRUE(std::equal(chosen.begin(), chosen.end(), rows.columns.get()));
    EXPECT_GT(rows.columns[chosen.size()], 1 << 30);
}


// TSan ends the run on a request for terabytes instead of refusing it.
#if !defined(__SANITIZE_THREAD__)
bool newhandlercalled = false;

void recordnewhandler() {
    newhandlercalled = true;
    std::set_new_handler(nullptr);
}

// A ring that cannot grow is refused, in either form, so that the run can say
// the sub-matrix does not fit: never through the new-handler, which ends the
// run at once with a message that names no sub-matrix.
TEST(keptrows, memory_refused_to_the_ring_is_told_without_the_new_handler) {
    std::vector<int32_t> chosen(1000);
    for (std::size_t k = 0; k < chosen.size(); ++k) chosen[k] = static_cast<int32_t>(3 * k);
    for (keptform form : {keptform::numbers, keptform::labelled, keptform::text}) {
        SCOPED_TRACE(formname(form));
        keptrows rows;
        ASSERT_TRUE(startrows(rows, chosen, 4, form));
        fillrow(rows, 0);
        newhandlercalled = false;
        std::new_handler before = std::set_new_handler(recordnewhandler);
        // Tens of terabytes: more than any system gives.
        bool held = holdrows(rows, std::size_t{1} << 40);
        std::set_new_handler(before);
        EXPECT_FALSE(held);
        EXPECT_FALSE(newhandlercalled);
        // The ring is as it was.
        expectrow(rows, 0);
    }
}
#endif

}  // namespace
