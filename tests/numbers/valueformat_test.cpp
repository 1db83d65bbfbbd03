#include "numbers/valueformat.hpp"

#include "common/fastcounts.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <vector>

namespace {

TEST(valueformat, formats_as_printf_g) {
    struct formatcase {
        double value;
        const char* text;
    };
    for (const formatcase& c : std::vector<formatcase>{{0.0, "0"},
                                                       {-0.0, "-0"},
                                                       {0.125, "0.125"},
                                                       {1e-7, "1e-07"},
                                                       {2e6, "2e+06"},
                                                       {100000, "100000"},
                                                       {999999.5, "1e+06"},
                                                       // Rounding up to the next power of ten, no tie.
                                                       {0.9999997, "1"},
                                                       {9.9999996, "10"},
                                                       {999999.7, "1e+06"},
                                                       {9.9999996e-05, "0.0001"},
                                                       {-99999.97, "-100000"},
                                                       {3.14159265, "3.14159"},
                                                       {0.0001, "0.0001"},
                                                       {0.0000123456789, "1.23457e-05"},
                                                       {-1.7976931348623157e308, "-1.79769e+308"},
                                                       {4.9e-324, "4.94066e-324"}}) {
        char text[32];
        *formatvalue(text, c.value) = '\0';
        EXPECT_STREQ(text, c.text) << c.value;
    }
}

TEST(valueformat, formats_like_snprintf_over_many_values) {
    std::mt19937_64 random(99);
    resetfastcounts();
    for (int k = 0; k < 200000; ++k) {
        double value;
        uint64_t bits = random();
        switch (k % 6) {
            case 5:  // seven digits ending in 5: a tie, or within a hair of one, at the sixth
                value = static_cast<double>((bits % 900000 + 100000) * 10 + 5) / std::pow(10.0, static_cast<double>(bits % 15));
                break;
            case 0: std::memcpy(&value, &bits, sizeof value); break;
            case 4:  // subnormal: too few bits for the shortest digits to be the first six
                bits &= 0x800fffffffffffffULL >> (bits % 52);
                std::memcpy(&value, &bits, sizeof value);
                break;
            case 1: value = static_cast<double>(bits % 20000000) / 16.0; break;  // exact halves and ties
            case 2: value = std::ldexp(static_cast<double>(bits >> 11), -static_cast<int>(bits % 90)); break;
            default: value = std::round(static_cast<double>(bits % 100000000)) * 5e-7; break;
        }
        if (!std::isfinite(value)) continue;
        char expected[32], text[32];
        std::snprintf(expected, sizeof expected, "%g", value);
        *formatvalue(text, value) = '\0';
        ASSERT_STREQ(text, expected) << std::hexfloat << value;
    }
    // The scaling takes all but the values near ties, subnormals and the far
    // magnitudes, which the exact conversion decides: about a third of these.
    EXPECT_GT(fastcount.exactformats.load(), 10000u);
    EXPECT_LT(fastcount.exactformats.load(), 100000u);
    // Values as tables write them take the scaling all but never.
    resetfastcounts();
    for (int k = 0; k < 100000; ++k) {
        char text[32];
        formatvalue(text, static_cast<double>(random() % 100000000) / 1e6 + 0.0000001);
    }
    EXPECT_LT(fastcount.exactformats.load(), 100u);
    // Just below each power of ten: the six digits round up to the next power,
    // or stay 999999, and the exponent must follow.
    for (int power = -300; power <= 300; ++power) {
        char decimal[16];
        std::snprintf(decimal, sizeof decimal, "1e%d", power);
        double exact = std::strtod(decimal, nullptr);
        for (double value : {std::nextafter(exact, 0.0), exact * (1 - 1e-7), exact * (1 - 4.9e-7), exact * (1 - 5.1e-7),
                             exact, std::nextafter(exact, 2 * exact), -std::nextafter(exact, 0.0)}) {
            char expected[32], text[32];
            std::snprintf(expected, sizeof expected, "%g", value);
            *formatvalue(text, value) = '\0';
            ASSERT_STREQ(text, expected) << std::hexfloat << value;
        }
    }
}

// Every layout: each count of digits shown, from 1 to 6, at each decimal
// exponent from -7 to 8, across the change from fixed to scientific notation.
TEST(valueformat, lays_out_every_count_of_digits_at_every_exponent) {
    std::mt19937_64 random(7);
    for (int exponent = -7; exponent <= 8; ++exponent) {
        for (int digits = 1; digits <= 6; ++digits) {
            for (int k = 0; k < 20; ++k) {
                // A first digit from 1 to 9 and a last one that is not 0.
                uint64_t low = static_cast<uint64_t>(std::pow(10.0, digits - 1));
                uint64_t whole = low + random() % (9 * low);
                whole += whole % 10 == 0 ? 1 : 0;
                if (whole >= 10 * low) whole -= 2;
                char decimal[32];
                std::snprintf(decimal, sizeof decimal, "%llue%d", static_cast<unsigned long long>(whole),
                              exponent - digits + 1);
                double value = std::strtod(decimal, nullptr);
                for (double signed_value : {value, -value}) {
                    char expected[32], text[32];
                    std::snprintf(expected, sizeof expected, "%g", signed_value);
                    *formatvalue(text, signed_value) = '\0';
                    ASSERT_STREQ(text, expected) << decimal;
                }
            }
        }
    }
}

}  // namespace
