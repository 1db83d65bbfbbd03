#include "numbers/numbers.hpp"

#include <gtest/gtest.h>

#include <vector>

namespace {

TEST(numbers, integer_and_double_scans) {
    struct integercase {
        const char* text;
        numberscan status;
        std::size_t length;
        int32_t value;
    };
    for (const integercase& c : std::vector<integercase>{
             {"12", numberscan::ok, 2, 12},
             {"+12x", numberscan::ok, 3, 12},
             {"-0", numberscan::ok, 2, 0},
             {"12.5", numberscan::ok, 2, 12},
             {"1e5", numberscan::ok, 1, 1},
             {"-", numberscan::malformed, 1, 0},
             {"x", numberscan::malformed, 0, 0},
             {"2147483648", numberscan::outofrange, 10, 0},
             {"99999999999999999999999", numberscan::outofrange, 23, 0},
         }) {
        SCOPED_TRACE(c.text);
        scannedinteger result = scaninteger(c.text);
        EXPECT_EQ(result.status, c.status);
        EXPECT_EQ(result.length, c.length);
        if (c.status == numberscan::ok) {
            EXPECT_EQ(result.value, c.value);
        }
    }
    struct doublecase {
        const char* text;
        numberscan status;
        std::size_t length;
        double value;
    };
    for (const doublecase& c : std::vector<doublecase>{
             {"0.5-1", numberscan::ok, 3, 0.5},
             {"+.5", numberscan::ok, 3, 0.5},
             {"5.", numberscan::ok, 2, 5},
             {"1.5.5", numberscan::ok, 3, 1.5},
             {"1e5e5", numberscan::ok, 3, 1e5},
             {"2.5E+3", numberscan::ok, 6, 2500},
             {"0x1F", numberscan::ok, 1, 0},
             {"1e", numberscan::malformed, 2, 0},
             {"1e-", numberscan::malformed, 3, 0},
             {"+.", numberscan::malformed, 2, 0},
             {"inf", numberscan::malformed, 0, 0},
             {"1e309", numberscan::outofrange, 5, 0},
             {"1e-9999999999999999999999", numberscan::ok, 25, 0},
         }) {
        SCOPED_TRACE(c.text);
        scanneddouble result = scandouble(c.text);
        EXPECT_EQ(result.status, c.status);
        EXPECT_EQ(result.length, c.length);
        if (c.status == numberscan::ok) {
            EXPECT_EQ(result.value, c.value);
        }
    }
}

}  // namespace
