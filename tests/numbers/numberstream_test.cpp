// The number read in pieces against the scanners and the reference reader on
// the whole text: cut anywhere, the result is the same in status, length and
// bits.
#include "numbers/numberstream.hpp"

#include <gtest/gtest.h>

#include "numbercases.hpp"

#include <algorithm>
#include <bit>
#include <cfloat>
#include <cmath>
#include <cstdio>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "reference.hpp"

namespace {

using namespace std::string_literals;

// Seventeen significant digits tell any two doubles apart, and the hexadecimal form shows a
// difference in the last bit directly.
std::string showdouble(double value) {
    char text[64];
    std::snprintf(text, sizeof text, "%.17g (%a)", value, value);
    return text;
}

std::string showinteger(const scannedinteger& result) {
    return "status " + std::to_string(static_cast<int>(result.status)) + " length " + std::to_string(result.length) +
           " value " + std::to_string(result.value);
}

std::string showresult(const scanneddouble& result) {
    return "status " + std::to_string(static_cast<int>(result.status)) + " length " + std::to_string(result.length) +
           " value " + showdouble(result.value);
}

// The value counts only when the status is ok, so two failed readings are the same if they failed
// alike after the same number of bytes.
bool same(const scannedinteger& a, const scannedinteger& b) {
    return a.status == b.status && a.length == b.length && (a.status != numberscan::ok || a.value == b.value);
}

// Equal bits rather than ==, which would take 0.0 and -0.0 for the same result.
bool same(const scanneddouble& a, const scanneddouble& b) {
    return a.status == b.status && a.length == b.length &&
           (a.status != numberscan::ok || std::bit_cast<uint64_t>(a.value) == std::bit_cast<uint64_t>(b.value));
}

// Feeds `text` in the pieces that the cuts (ascending offsets) make, as a
// reader would: until the stream takes fewer bytes than it is given.
// Returns what is wrong with the stream's bookkeeping, or nothing.
std::string feedpieces(numberstream& number, std::string_view text, const std::vector<std::size_t>& cuts) {
    std::size_t from = 0;
    // One round more than there are cuts, as n cuts make n + 1 pieces and the last runs to the end
    // of the text. Cuts may repeat or lie at either end: that gives an empty piece, where 0 < 0 is
    // false and the loop goes on.
    for (std::size_t k = 0; k <= cuts.size(); ++k) {
        std::size_t to = k < cuts.size() ? cuts[k] : text.size();
        // Taking less than the piece means the number has ended, so the rest of the text is not
        // fed. For "12x" cut at 1, the piece "2x" gives 1 of 2 bytes. The extra "0" then has to be
        // refused, though a digit could have continued the number.
        if (feednumber(number, text.data() + from, to - from) < to - from)
            return feednumber(number, "0", 1) == 0 ? "" : "the stream took a byte after it ended\n";
        from = to;
    }
    // The stream took the whole text, so it may still be open and no further byte is tried; only
    // finishing it settles the result.
    return {};
}

// What differs between the stream and the whole-text readers, as integer
// and as double; empty when nothing does. text.data()[text.size()] is a NUL.
std::string checkstream(const std::string& text, const std::vector<std::size_t>& cuts) {
    // Differences are collected rather than returned at the first one, so a single failure shows
    // how both kinds of reading went.
    std::string problem;
    numberstream integer;
    startinteger(integer);
    problem += feedpieces(integer, text, cuts);
    scannedinteger gotinteger = finishinteger(integer);
    // The scanner sees the text only up to its first NUL, while the stream and the reference get
    // the full length. A NUL inside the text must therefore end the number for them as well.
    for (const scannedinteger& wanted : {scaninteger(text.c_str()), referenceinteger(text)})
        if (!same(gotinteger, wanted))
            problem += "integer: " + showinteger(gotinteger) + ", whole: " + showinteger(wanted) + "\n";

    numberstream number;
    startdouble(number);
    problem += feedpieces(number, text, cuts);
    scanneddouble gotdouble = finishdouble(number);
    for (const scanneddouble& wanted : {scandouble(text.c_str()), referencedouble(text)})
        if (!same(gotdouble, wanted))
            problem += "double: " + showresult(gotdouble) + ", whole: " + showresult(wanted) + "\n";
    // The head must be exactly the bytes that belong to the number, up to foundlimit of them. For
    // "12x" that is "12", without the byte that ended it.
    if (numberhead(number) != std::string_view(text).substr(0, std::min(gotdouble.length, foundlimit)))
        problem.append("head '").append(numberhead(number)).append("'\n");
    if (!problem.empty()) {
        std::string where;
        for (std::size_t cut : cuts) where.append(" ").append(std::to_string(cut));
        // Texts can run to thousands of bytes, so only the first 120 are shown; the size and the
        // cuts help to find the case again.
        problem = "on '" + text.substr(0, 120) + (text.size() > 120 ? "...'" : "'") + " (" +
                  std::to_string(text.size()) + " bytes) cut at" + where + "\n" + problem;
    }
    return problem;
}

// Gives zero to five cuts, repeats allowed. Cuts near the end are tried only for sizes above 2,
// because size - 1 - 2 would wrap below zero for a shorter text.
std::vector<std::size_t> randomcuts(std::mt19937_64& random, std::size_t size) {
    std::vector<std::size_t> cuts(random() % 6);
    // The + 1 lets a cut fall at the very end and keeps the modulus from being zero for an empty
    // text.
    for (std::size_t& cut : cuts) cut = random() % (size + 1);
    // Now and then cut close to the number's end, where a state carries over.
    if (!cuts.empty() && random() % 3 == 0 && size > 2) cuts[0] = size - 1 - random() % 3;
    // feedpieces subtracts each cut from the next in unsigned arithmetic, so a descending pair
    // would wrap to a huge length.
    std::sort(cuts.begin(), cuts.end());
    return cuts;
}

// Feeds each row as one piece and compares it with values written in the table, not with another
// reader's result.
TEST(numberstream, reads_numbers_by_the_rules) {
    for (const doublecase& c : doublecases()) {
        SCOPED_TRACE(c.text.substr(0, 60));
        numberstream number;
        startdouble(number);
        feednumber(number, c.text.data(), c.text.size());
        scanneddouble result = finishdouble(number);
        EXPECT_EQ(result.status, c.status);
        EXPECT_EQ(result.length, c.length);
        if (c.status == numberscan::ok) {
            EXPECT_EQ(std::bit_cast<uint64_t>(result.value), std::bit_cast<uint64_t>(c.value)) << showdouble(result.value);
        }
    }
    for (const integercase& c : integercases()) {
        SCOPED_TRACE(c.text);
        numberstream number;
        startinteger(number);
        feednumber(number, c.text.data(), c.text.size());
        scannedinteger result = finishinteger(number);
        EXPECT_EQ(result.status, c.status);
        EXPECT_EQ(result.length, c.length);
        if (c.status == numberscan::ok) {
            EXPECT_EQ(result.value, c.value);
        }
    }
}

// "-21" and then "47" make five bytes, and x ends the number after 2 of the 4 bytes given. The
// empty piece in between takes 0 of 0 and must not count as an end. After the x even a "9" is
// refused, so the value stays -2147.
TEST(numberstream, ends_at_the_first_byte_that_cannot_continue) {
    numberstream number;
    startinteger(number);
    EXPECT_EQ(feednumber(number, "-21", 3), 3u);
    EXPECT_EQ(feednumber(number, "", 0), 0u);
    EXPECT_EQ(feednumber(number, "47x9", 4), 2u);
    EXPECT_EQ(feednumber(number, "9", 1), 0u);
    scannedinteger result = finishinteger(number);
    EXPECT_EQ(result.status, numberscan::ok);
    EXPECT_EQ(result.length, 5u);
    EXPECT_EQ(result.value, -2147);
    EXPECT_EQ(numberhead(number), "-2147");
}

// Fed byte by byte, so the head has to be gathered over many calls. Each of the 113 bytes is
// taken, since digits could still follow "e+"; only finishing makes the number malformed. The 40
// bytes kept are "-123456789." and 29 sevens. That 40 is written out here, while checkstream uses
// foundlimit, so the two must change together.
TEST(numberstream, keeps_the_first_bytes_of_a_long_number) {
    const std::string text = "-123456789." + std::string(100, '7') + "e+";
    numberstream number;
    startdouble(number);
    for (char c : text) ASSERT_EQ(feednumber(number, &c, 1), 1u);
    EXPECT_EQ(finishdouble(number).status, numberscan::malformed);
    EXPECT_EQ(numberhead(number), text.substr(0, 40));
}

// Texts where carrying a state across a cut is easy to get wrong, cut at
// every offset and fed a byte at a time.
TEST(numberstream, agrees_on_tricky_numbers_at_every_cut) {
    // The long runs make digits and exponent depend on each other: 400 nines alone are too large
    // for a double, but with "e-92" they come to just about 1e308. In "1\0002"s the escape ends
    // after three octal digits, giving a 1, a NUL and a 2, and the s suffix keeps the NUL in the
    // string.
    const std::string nines(400, '9'), zeros(900, '0');
    const std::vector<std::string> texts = {
        "0", "-0", "+0", "00", "-0.0e-0", "12", "+12x", "-", "+", "x", "", ".", "+.", "-.e1", ".5", "5.", "5.e3",
        "1e", "1E+", "1e-x", "1.5.5", "1e5e5", "1e+-1", "e5", ".e5", "1e05", "1e309", "-1e309", "inf", "nan",
        "1.7976931348623157e308", "1.7976931348623158e308", "1.7976931348623159e308", "2.2250738585072014e-308",
        "2.2250738585072011e-308", "4.9406564584124654e-324", "2.4703282292062327e-324",
        "2.4703282292062328e-324", "1e-400", "-1e-400", "1e-99999999999999999999999999999",
        "1e+99999999999999999999999999999", "0e99999999999999999999999999", "0." + zeros + "1e901",
        "1" + zeros + "e-900", "-" + zeros + "." + zeros + "3e+" + zeros + "1", nines, nines + "e-92",
        nines + "." + nines + "e-" + zeros + "400", "2147483647", "2147483648", "-2147483648", "-2147483649",
        "-21474836480", "0000000000000002147483647", "4294967296", "42949672960", "18446744073709551616",
        "1\0002"s, "1\xff", "1 2", "7\r\n",
    };
    for (const std::string& text : texts) {
        for (std::size_t cut = 0; cut <= text.size(); ++cut) ASSERT_EQ(checkstream(text, {cut}), "");
        // Cuts at 0, 1, 2 and so on up to size - 1 give an empty piece first and then single
        // bytes.
        std::vector<std::size_t> everybyte(text.size());
        for (std::size_t k = 0; k < text.size(); ++k) everybyte[k] = k;
        ASSERT_EQ(checkstream(text, everybyte), "");
    }
}

TEST(numberstream, agrees_on_random_texts_in_random_pieces) {
    // The seed is fixed and the generator's output is set by the standard, so "text k" in a
    // failure names the same text on the next run.
    std::mt19937_64 random(20240611);
    // 0 and 1 appear five times each to make long digit runs and leading zeros likelier. The s
    // suffix keeps the NUL at the end as a character to draw.
    const std::string alphabet = "0123456789000011119+-.eE ex\t\0"s;
    const std::vector<std::string> pieces = {
        "e308", "e-308", "e-324", "e-325", "e-400", "e+999", "e-0000000000000000000000000000308",
        "e99999999999999999999999999", "17976931348623157", "17976931348623158", "22250738585072014",
        "24703282292062327", "49406564584124654", ".", "-", "+"};
    for (int k = 0; k < 20000; ++k) {
        std::string text;
        auto length = random() % 28;
        // Each draw adds a ready piece, a run of up to 1499 zeros or one of nines with a chance of
        // 1 in 12 each, otherwise one character. Most texts are not clean numbers, which also
        // tests where reading stops.
        for (std::size_t j = 0; j < length; ++j) {
            switch (random() % 12) {
                case 0: text += pieces[random() % pieces.size()]; break;
                case 1: text += std::string(random() % 1500, '0'); break;
                case 2: text += std::string(random() % 1500, '9'); break;
                default: text += alphabet[random() % alphabet.size()];
            }
        }
        ASSERT_EQ(checkstream(text, randomcuts(random, text.size())), "") << "text " << k;
    }
}

// A double of many magnitudes, subnormals and the largest ones among them.
double randomdouble(std::mt19937_64& random) {
    // The results are never negative, which halfway relies on when it steps towards infinity. Case
    // 1 can give DBL_MAX itself, and case 2 reaches from 500 steps below DBL_MIN to 499 above it.
    switch (random() % 4) {
        case 0: return std::bit_cast<double>(random() % (uint64_t{1} << 53));  // subnormal or tiny normal
        case 1: return std::bit_cast<double>(0x7fefffffffffffff - random() % 1000);  // near DBL_MAX
        case 2: return std::bit_cast<double>(0x0010000000000000 + random() % 1000 - 500);  // about DBL_MIN
        default: {
            // The shift clears the sign bit. An exponent of all ones would be an infinity or a
            // NaN, which has no halfway point, so 1.0 takes its place.
            double value = std::bit_cast<double>(random() >> 1);
            return std::isfinite(value) ? value : 1.0;
        }
    }
}

// The exact decimal digits of the point halfway between a double and the
// next one up (2^1024 above DBL_MAX): long double holds it exactly and
// printf writes it out exactly. Written as "D.DDD…", then "e" and the exponent.
std::string halfway(double below) {
    // nextafter would give infinity above DBL_MAX and the middle would be infinite too, so 2^1024
    // stands in as the next step.
    long double above = below == DBL_MAX ? std::ldexp(1.0L, 1024) : std::nextafter(below, INFINITY);
    long double middle = below + (above - below) / 2;
    std::vector<char> text(1200);
    // A halfway point has fewer than 800 significant digits, so 1100 places hold all of them and
    // end in zeros. The 1200 bytes leave room for the first digit, the point, the exponent and the
    // NUL.
    std::snprintf(text.data(), text.size(), "%.1100Le", middle);
    return text.data();
}

// Points halfway between doubles, exactly (ties round to even) and with a
// difference far past the first 800 digits, in either direction.
TEST(numberstream, agrees_on_halfway_points_with_far_digits) {
    // The middle between two normal doubles needs 54 bits. A long double with 53 would round it to
    // one of its neighbours, and the expected values below would be wrong.
    if (std::numeric_limits<long double>::digits < 64) GTEST_SKIP() << "long double cannot hold a halfway point";
    std::mt19937_64 random(20240612);
    for (int k = 0; k < 600; ++k) {
        double below = randomdouble(random);
        std::string exact = halfway(below);
        std::size_t mark = exact.find('e');
        std::string digits = exact.substr(0, mark), exponent = exact.substr(mark);
        // Leading zeros and a point moved into them change nothing.
        std::string lead = random() % 2 ? "" : std::string(random() % 3000, '0');
        // The 1 comes after all the exact digits, so the number lies just above the halfway point
        // and must round up, however late that digit arrives.
        std::string up = digits + std::string(random() % 5000, '0') + "1";
        std::size_t last = digits.find_last_not_of('0');
        // Lowers the last nonzero digit by one and follows it with at least 800 nines: a point
        // ending in 5 becomes 4999…, just under it. The zeros dropped here are all behind the
        // decimal point, so the magnitude stays.
        std::string down = digits.substr(0, last) + static_cast<char>(digits[last] - 1) +
                           std::string(800 + random() % 3000, '9');
        double above = below == DBL_MAX ? INFINITY : std::nextafter(below, INFINITY);
        // The lowest bit of the pattern is the lowest bit of the significand, and a tie goes to
        // the neighbour where it is 0. DBL_MAX is odd, so the tie above it goes to infinity and
        // the reading has to be outofrange.
        bool belowiseven = (std::bit_cast<uint64_t>(below) & 1) == 0;
        struct variant {
            std::string text;
            double value;
        };
        for (const variant& v : {variant{digits, belowiseven ? below : above}, variant{up, above},
                                 variant{down, below}}) {
            std::string text = lead + v.text + exponent;
            SCOPED_TRACE(text.substr(0, 40) + "..." + exponent);
            ASSERT_EQ(checkstream(text, randomcuts(random, text.size())), "");
            numberstream number;
            // Read once more in one piece, to compare with the neighbour worked out here:
            // agreement between the readers alone would not show that they round correctly.
            startdouble(number);
            feednumber(number, text.data(), text.size());
            scanneddouble result = finishdouble(number);
            if (std::isinf(v.value)) {
                EXPECT_EQ(result.status, numberscan::outofrange);
            } else {
                EXPECT_EQ(result.status, numberscan::ok);
                EXPECT_EQ(std::bit_cast<uint64_t>(result.value), std::bit_cast<uint64_t>(v.value))
                    << showdouble(result.value) << " wanted " << showdouble(v.value);
            }
        }
    }
}

// A field of tens of megabytes read in the reader's 256 KB blocks.
TEST(numberstream, reads_tens_of_megabytes_of_digits) {
    // The run is 33554432 bytes, or 128 full blocks, and the characters around it push each text
    // into a 129th.
    constexpr std::size_t run = 32 << 20, block = 256 << 10;
    struct bigcase {
        std::string text;
        numberscan integer;
        numberscan status;
        double value;
    };
    const std::string digits(run, '0');
    // The exponents undo the run: "-0." with run zeros and "15" is -1.5e-(run + 1), and the
    // exponent run + 1 brings it back to -1.5. In the last row the zeros belong to the exponent,
    // which is just -1. The space at the end of each text ends the number.
    for (const bigcase& c : std::vector<bigcase>{
             {"1" + digits + "e-" + std::to_string(run) + " ", numberscan::outofrange, numberscan::ok, 1.0},
             {"-0." + digits + "15e" + std::to_string(run + 1) + " ", numberscan::ok, numberscan::ok, -1.5},
             {"4" + digits + " ", numberscan::outofrange, numberscan::outofrange, 0},
             {"-" + digits + "7 ", numberscan::ok, numberscan::ok, -7},
             {"." + digits + "7 ", numberscan::malformed, numberscan::ok, 0.0},
             {"2e-" + digits + "1 ", numberscan::ok, numberscan::ok, 2e-1},
         }) {
        SCOPED_TRACE(c.text.substr(0, 20));
        numberstream integer, number;
        startinteger(integer);
        startdouble(number);
        bool integerended = false, numberended = false;
        for (std::size_t at = 0; at < c.text.size(); at += block) {
            std::size_t size = std::min(block, c.text.size() - at);
            // Each stream is fed until it first takes less than its block. The integer in "2e-…"
            // ends at the e in the first block, while the double needs the blocks to the end, so
            // the two flags are separate.
            if (!integerended) integerended = feednumber(integer, c.text.data() + at, size) < size;
            if (!numberended) numberended = feednumber(number, c.text.data() + at, size) < size;
        }
        scannedinteger gotinteger = finishinteger(integer);
        EXPECT_EQ(gotinteger.status, c.integer);
        EXPECT_TRUE(same(gotinteger, scaninteger(c.text.c_str()))) << showinteger(gotinteger);
        scanneddouble got = finishdouble(number);
        EXPECT_EQ(got.status, c.status);
        // The double takes everything but the closing space, even when it is out of range.
        EXPECT_EQ(got.length, c.text.size() - 1);
        if (c.status == numberscan::ok) {
            EXPECT_EQ(std::bit_cast<uint64_t>(got.value), std::bit_cast<uint64_t>(c.value)) << showdouble(got.value);
        }
        EXPECT_TRUE(same(got, scandouble(c.text.c_str()))) << showresult(got);
    }
}

}  // namespace
