// Six digits read straight from a number's text against the exact way: the
// nearest double (strtod) written by snprintf's "%g".
#include "numbers/sixdigits.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include "numbers/valueformat.hpp"

namespace {

std::string exactway(const std::string& number) {
    char text[32];
    std::snprintf(text, sizeof text, "%g", std::strtod(number.c_str(), nullptr));
    return text;
}

struct directread {
    bool read;
    std::string text;  // as formatsix writes it
    std::size_t length;
};

// The reader may look 48 bytes on: the number is followed by a tab and blanks.
directread readdirect(const std::string& number) {
    std::string padded = number + "\t" + std::string(sixdigitsreach, ' ');
    sixdigits value;
    const char* end = readsixdigits(padded.c_str(), value);
    if (end == nullptr) return {false, {}, 0};
    char text[32];
    *formatsix(text, value) = '\0';
    return {true, text, static_cast<std::size_t>(end - padded.c_str())};
}

TEST(sixdigits, reads_what_the_exact_way_writes_and_leaves_ties_to_it) {
    struct readcase {
        const char* number;
        bool read;  // read straight, or left to the double
    };
    for (const readcase& c : std::vector<readcase>{
             {"0", true},
             {"-0", true},
             {"+0.000e7", true},
             {"34.6376", true},
             {"7.26808e-04", true},
             {"0.64080266315768952", true},
             {"-0.805", true},
             {"5.", true},
             {"+.5", true},
             {"1E+05", true},
             {"0000123", true},
             {"999999.51", true},                  // up to the next power: 1e+06
             {"99999.9500001", true},              // just past a tie, up
             {"99999.95000000001", false},         // within a hair of it
             {"1234564.9999999", true},            // just short of one, down
             {"1.234567890123456789", true},       // 19 digits
             {"999999.5", false},                  // a tie for the digits: the double decides
             {"0.1234565", false},                 // the same, and its double lies below
             {"1.000005e-200", false},
             {"1.2345678901234567890", false},     // 20 digits
             {"12345678.5", false},                // 8 before the point
             {"1e300", true},
             {"9.99999e300", true},
             {"1e301", false},                     // near where the doubles end
             {"1e-300", true},
             {"1e-301", false},                    // near the subnormals
             {"1e0300", false},                    // 4 exponent digits
         }) {
        SCOPED_TRACE(c.number);
        directread direct = readdirect(c.number);
        EXPECT_EQ(direct.read, c.read);
        if (!direct.read) continue;
        EXPECT_EQ(direct.text, exactway(c.number));
        EXPECT_EQ(direct.length, std::string(c.number).size());
    }
}

// Numbers of every shape: signs, runs of digits with and without leading
// zeros, a point anywhere, exponents near the limits, and digits at and
// beside a tie at the sixth. Wherever the reader reads one, it writes what
// the exact way does and ends where the number does; the common spellings it
// reads nearly always.
TEST(sixdigits, agrees_with_the_exact_way_over_many_numbers) {
    std::mt19937_64 random(2026);
    auto digitsof = [&](int count, bool leading) {
        std::string digits;
        for (int i = 0; i < count; ++i)
            digits += static_cast<char>('0' + (i == 0 && !leading ? 1 + random() % 9 : random() % 10));
        return digits;
    };
    std::size_t read = 0, common = 0, commonread = 0;
    for (int k = 0; k < 1000000; ++k) {
        std::string number;
        bool spelledcommonly = k % 4 == 0;
        if (spelledcommonly) {
            // As the tables of the bench spell values: "%.17g", "%g", "%.4f" and zero.
            double value = std::ldexp(static_cast<double>(random() >> 11), -53) * std::pow(10.0, static_cast<double>(random() % 5));
            char text[40];
            const char* forms[] = {"%.17g", "%g", "%.4f", "%.0f"};
            std::snprintf(text, sizeof text, forms[random() % 4], random() % 2 ? -value : value);
            number = text;
        } else {
            number = random() % 3 == 0 ? "-" : random() % 5 == 0 ? "+" : "";
            int before = static_cast<int>(random() % 9), after = static_cast<int>(random() % 22);
            if (k % 4 == 1) {
                // Six digits, then a 5 and zeros, maybe a last digit beside: at or by a tie.
                std::string tail = "5" + std::string(random() % 14, '0');
                if (random() % 2) tail += static_cast<char>(random() % 2 ? '1' : '9');
                if (random() % 2) tail = std::string(1, '4') + std::string(tail.size() - 1, '9');
                std::string digits = digitsof(6, false) + tail;
                auto point = static_cast<std::size_t>(random() % (digits.size() + 1));
                number += digits.substr(0, point) + "." + digits.substr(point);
            } else {
                number += digitsof(before, true);
                if (random() % 4 != 0 || before == 0) number += "." + digitsof(after == 0 && before == 0 ? 1 : after, true);
            }
            if (random() % 2) {
                number += random() % 2 ? "e" : "E";
                number += random() % 3 == 0 ? "-" : random() % 2 ? "+" : "";
                number += std::to_string(random() % 2 ? random() % 40 : random() % 330);
            }
        }
        directread direct = readdirect(number);
        common += spelledcommonly ? 1 : 0;
        commonread += spelledcommonly && direct.read ? 1 : 0;
        if (!direct.read) continue;
        ++read;
        ASSERT_EQ(direct.text, exactway(number)) << number;
        ASSERT_EQ(direct.length, number.size()) << number;
    }
    EXPECT_GT(read, 500000U);
    // Only ties for the digits, as "%.4f" writes some of 7 digits, are left.
    EXPECT_GE(commonread * 100, common * 99) << commonread << " of " << common;
}

TEST(sixdigits, a_box_holds_the_digits_and_no_double_is_one) {
    for (const sixdigits& value : {sixdigits{true, false, 999999, -301}, sixdigits{false, true, 100000, 0},
                                   sixdigits{false, false, 123456, 301}}) {
        sixdigits back;
        ASSERT_TRUE(unboxsix(boxsix(value), back));
        EXPECT_EQ(back.negative, value.negative);
        EXPECT_EQ(back.zero, value.zero);
        EXPECT_EQ(back.six, value.six);
        EXPECT_EQ(back.exponent, value.exponent);
    }
    sixdigits back;
    for (double value : {0.0, -0.0, 1.5, -2e300, 5e-324, HUGE_VAL, -HUGE_VAL, std::nan("")})
        EXPECT_FALSE(unboxsix(value, back)) << value;
}

}  // namespace
