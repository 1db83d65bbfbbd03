#include "numbers/valueformat.hpp"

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
    // Just below each power of ten: the six digits round up to the next power,
    // or stay 999999, and the exponent must follow.
    for (int power = -300; power <= 300; ++power) {
        char decimal[16];
        std::snprintf(decimal, sizeof decimal, "1e%d", power);
        double exact = std::strtod(decimal, nullptr);
        for (double value : {std::nextafter(exact, 0.0), exact * (1 - 1e-7), exact * (1 - 4.9e-7), exact * (1 - 5.1e-7),
                             exact, -std::nextafter(exact, 0.0)}) {
            char expected[32], text[32];
            std::snprintf(expected, sizeof expected, "%g", value);
            *formatvalue(text, value) = '\0';
            ASSERT_STREQ(text, expected) << std::hexfloat << value;
        }
    }
}

}  // namespace

// The six digits read straight from a value's text are those "%g" shows of
// the nearest double, wherever the text is sure of them: for texts of every
// length, exponent and sign, and most of all those near a tie or a carry,
// where it must give up rather than guess.
TEST(valueformat, digits_from_the_text_round_as_the_double_does) {
    std::mt19937_64 random(2024);
    auto digitstring = [&](std::size_t count) {
        std::string digits;
        for (std::size_t k = 0; k < count; ++k) digits += static_cast<char>('0' + random() % 10);
        return digits;
    };
    std::vector<std::string> texts = {"0", "-0", "+0", "0.0", "-0.000e5", ".5", "5.", "-.25e-3", "1e300", "9.999995e300",
                                      "1e-300", "1.0000005", "1.00000050000000001", "1.0000004999999999",
                                      "999999.5", "999999.4999999999", "9999995", "0.00001234565", "123456500",
                                      "1234565e-10", "17976931348623157e292", "2.2250738585072014e-308"};
    for (int k = 0; k < 300000; ++k) {
        std::string text = random() % 4 == 0 ? "-" : "";
        std::size_t integer = random() % 12, fraction = random() % 14;
        text += digitstring(integer);
        if (fraction > 0 || integer == 0) text += "." + digitstring(std::max<std::size_t>(fraction, integer == 0));
        // Ties and carries: the digits after the sixth a 5 or 4 and nines, or nines all through.
        if (random() % 3 == 0) text += random() % 2 ? "5" + std::string(random() % 12, '0') : std::string(random() % 12, '9');
        if (random() % 2) text += "e" + std::to_string(static_cast<int>(random() % 640) - 320);
        texts.push_back(text);
    }
    std::size_t taken = 0;
    for (const std::string& text : texts) {
        sixdigits rounded;
        const char* end = nullptr;
        if (!roundtext(text.c_str(), rounded, end)) continue;
        ++taken;
        ASSERT_EQ(end, text.c_str() + text.size()) << text;
        double value = std::strtod(text.c_str(), nullptr);
        ASSERT_TRUE(std::isfinite(value)) << text;
        char fromtext[40], fromdouble[40];
        *formatsix(fromtext, rounded) = '\0';
        *formatvalue(fromdouble, value) = '\0';
        ASSERT_STREQ(fromtext, fromdouble) << text;
        sixdigits unboxed;
        ASSERT_TRUE(unboxsix(boxsix(rounded), unboxed));
        ASSERT_TRUE(std::isnan(boxsix(rounded)));
        EXPECT_EQ(unboxed.negative, rounded.negative);
        EXPECT_EQ(unboxed.six, rounded.six);
        EXPECT_EQ(unboxed.exponent, rounded.exponent);
    }
    // Most texts are sure of their digits; a double never unboxes.
    EXPECT_GT(taken, texts.size() / 2);
    sixdigits none;
    for (double value : {0.0, -0.0, 1.5, -1e300, 4.9e-324}) EXPECT_FALSE(unboxsix(value, none)) << value;
}
