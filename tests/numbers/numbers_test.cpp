/*
 * Runs the shared tables through the whole-text scanners, each text passed as a NUL-terminated
 * string. Status and length must match for failed rows too, while the value is compared only where
 * the row says ok.
 */
#include "numbers/numbers.hpp"

#include <gtest/gtest.h>

#include <bit>

#include "numbercases.hpp"

namespace {

TEST(numbers, integer_and_double_scans) {
    for (const integercase& c : integercases()) {
        SCOPED_TRACE(c.text.substr(0, 60));
        scannedinteger result = scaninteger(c.text.c_str());
        EXPECT_EQ(result.status, c.status);
        EXPECT_EQ(result.length, c.length);
        if (c.status == numberscan::ok) {
            EXPECT_EQ(result.value, c.value);
        }
    }
    for (const doublecase& c : doublecases()) {
        SCOPED_TRACE(c.text.substr(0, 60));
        scanneddouble result = scandouble(c.text.c_str());
        EXPECT_EQ(result.status, c.status);
        EXPECT_EQ(result.length, c.length);
        if (c.status == numberscan::ok) {
            // Compared as bits because -0.0 == 0.0 is true: "-1e-400" has to come back with its
            // sign.
            EXPECT_EQ(std::bit_cast<uint64_t>(result.value), std::bit_cast<uint64_t>(c.value));
        }
        // A value that is not kept is only checked, by other code than a kept one.
        scanneddouble checked = checkdouble(c.text.c_str());
        EXPECT_EQ(checked.status, c.status);
        EXPECT_EQ(checked.length, c.length);
    }
}

}  // namespace
