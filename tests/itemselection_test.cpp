/*
 * Checks the random choice of items against a second, plainer computation and against properties
 * that hold for any seed. referencechoice draws from GSL one number at a time, and tests compare
 * its sorted slots with what chooseitems returns. Choices of n items or more are checked without
 * it, because its loop would not end for a count above a positive n.
 */
#include "itemselection.hpp"

#include <gsl/gsl_rng.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <numeric>

namespace {

// The choice written out the long way: MT19937 seeded with the given unsigned
// value, each repeat found by scanning the slots already filled.
std::vector<int32_t> referencechoice(int32_t n, int32_t count, unsigned long seed, int* draws = nullptr) {
    gsl_rng* generator = gsl_rng_alloc(gsl_rng_mt19937);
    gsl_rng_set(generator, seed);
    std::vector<int32_t> chosen;
    int made = 0;
    // Needs count <= n: once all n values are filled, each further draw is a repeat.
    // gsl_rng_uniform stays below 1, so candidates run from 0 to n - 1.
    while (static_cast<int32_t>(chosen.size()) < count) {
        auto candidate = static_cast<int32_t>(std::floor(gsl_rng_uniform(generator) * n));
        ++made;
        if (std::find(chosen.begin(), chosen.end(), candidate) == chosen.end()) chosen.push_back(candidate);
    }
    gsl_rng_free(generator);
    std::sort(chosen.begin(), chosen.end());
    if (draws) *draws = made;
    return chosen;
}

TEST(selection, seed_7_on_3_items_for_2_takes_0_and_2_after_three_draws) {
    EXPECT_EQ(chooseitems(3, 2, 7), (std::vector<int32_t>{0, 2}));
    int draws = 0;
    // Two distinct values after three draws mean the second draw repeated the first, so this small
    // case covers the redraw.
    EXPECT_EQ(referencechoice(3, 2, 7, &draws), (std::vector<int32_t>{0, 2}));
    EXPECT_EQ(draws, 3);
}

TEST(selection, same_draws_as_the_plain_algorithm) {
    struct drawcase {
        int32_t n, count, seed;
        unsigned long librarseed;
    };
    for (const drawcase& c : std::vector<drawcase>{
             {3, 2, 7, 7},
             {1000, 100, 12345, 12345},
             {1000, 999, 1, 1},
             {50, 10, 0, 4357},                 // the library seeds MT19937 with 4357 when given 0
             {50, 10, -1, 4294967295UL},        // a negative seed is its 32-bit pattern
             {77, 30, -2147483648, 2147483648UL},
         }) {
        SCOPED_TRACE(testing::Message() << c.n << " " << c.count << " " << c.seed);
        EXPECT_EQ(chooseitems(c.n, c.count, c.seed), referencechoice(c.n, c.count, c.librarseed));
    }
    EXPECT_EQ(chooseitems(50, 10, 0), chooseitems(50, 10, 4357));
}

TEST(selection, one_short_of_all_lacks_exactly_one) {
    // 199 distinct values within 0 to 199 leave out exactly one, so size, order, no equal
    // neighbours and both ends prove it.
    std::vector<int32_t> chosen = chooseitems(200, 199, 3);
    ASSERT_EQ(chosen.size(), 199u);
    EXPECT_TRUE(std::is_sorted(chosen.begin(), chosen.end()));
    EXPECT_EQ(std::adjacent_find(chosen.begin(), chosen.end()), chosen.end());
    EXPECT_GE(chosen.front(), 0);
    EXPECT_LT(chosen.back(), 200);
}

TEST(selection, as_many_or_more_takes_every_item_whatever_the_seed) {
    std::vector<int32_t> all(5);
    std::iota(all.begin(), all.end(), 0);
    EXPECT_EQ(chooseitems(5, 5, 1), all);
    EXPECT_EQ(chooseitems(5, 2147483647, -9), all);
    EXPECT_TRUE(chooseitems(0, 0, 1).empty());
    EXPECT_TRUE(chooseitems(0, 4, 1).empty());
    EXPECT_TRUE(chooseitems(5, 0, 1).empty());
}

}  // namespace
