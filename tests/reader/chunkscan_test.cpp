// The block scan on chunks made by hand, to the token, and on random blocks
// against a scan that reads them byte by byte by the shape of numbershape.hpp;
// and the plan's trust in the chunks it scans.
#include "reader/chunkscan.hpp"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "numbers/numbershape.hpp"
#include "numbers/whitespace.hpp"
#include "reader/tokenplan.hpp"

namespace {

// What a scan found, in plain vectors that compare and print.
struct scanned {
    std::size_t tokens = 0;
    std::vector<uint32_t> marks;
    std::vector<uint32_t> integers;  // the tokens whose integer bit is set
    std::vector<uint32_t> others;
    std::vector<uint32_t> checks;
    int64_t lines = 0, firstlines = 0, lastlines = 0;
    std::size_t lastend = 0;
    bool operator==(const scanned&) const = default;
};

std::string show(const std::vector<uint32_t>& list) {
    std::string text = "{";
    for (uint32_t item : list) {
        if (text.size() > 1) text += ' ';
        text += std::to_string(item);
    }
    return text + "}";
}

std::ostream& operator<<(std::ostream& out, const scanned& scan) {
    return out << "tokens " << scan.tokens << " marks " << show(scan.marks) << " integers " << show(scan.integers)
               << " others " << show(scan.others) << " checks " << show(scan.checks) << " lines " << scan.lines
               << " first " << scan.firstlines << " last " << scan.lastlines << " lastend " << scan.lastend;
}

scanned seen(const chunkscan& scan) {
    scanned got;
    got.tokens = scan.tokens;
    for (std::size_t token = 0; token < scan.tokens; token += markevery) got.marks.push_back(scan.marks[token / markevery]);
    for (std::size_t token = 0; token < scan.tokens; ++token)
        if (isinteger(scan, token)) got.integers.push_back(static_cast<uint32_t>(token));
    // No bit past the last token.
    for (std::size_t token = scan.tokens; token < scan.integers.size() * 64; ++token)
        if (isinteger(scan, token)) got.integers.push_back(static_cast<uint32_t>(token));
    got.others = scan.others;
    got.checks = scan.checks;
    got.lines = scan.lines;
    got.firstlines = scan.firstlines;
    got.lastlines = scan.lastlines;
    got.lastend = scan.lastend;
    return got;
}

// A block as the reader holds it: its bytes, then what a window past its end may touch.
std::string blockof(const std::string& text) { return text + std::string(2 * 64, '\0'); }

chunkscan scanof(const std::string& block, std::size_t regionbegin, std::size_t regionend, std::size_t begin,
                 std::size_t end) {
    chunkscan scan;
    scanchunk(block.data(), regionbegin, regionend, begin, end, scan);
    return scan;
}

// The scan read byte by byte: tokens start in [begin, end), each read to its
// end (up to regionend), and classed by the byte-at-a-time shape.
scanned bytescan(const std::string& block, std::size_t regionbegin, std::size_t regionend, std::size_t begin,
                 std::size_t end) {
    scanned want;
    want.lastend = begin;
    std::size_t at = begin;
    if (begin > regionbegin && !isspacebyte(block[begin - 1]))
        while (at < regionend && !isspacebyte(block[at])) ++at;
    for (; at < end;) {
        if (isspacebyte(block[at])) {
            want.lines += block[at] == '\n';
            ++at;
            continue;
        }
        std::size_t tokenend = at;
        while (tokenend < regionend && !isspacebyte(block[tokenend])) ++tokenend;
        auto token = static_cast<uint32_t>(want.tokens++);
        if (token % markevery == 0) want.marks.push_back(static_cast<uint32_t>(at - begin));
        if (token == 0) want.firstlines = want.lines;
        want.lastlines = want.lines;
        std::size_t length = tokenend - at;
        numbershape integer = measurenumber(block.data() + at, length, false);
        numbershape decimal = measurenumber(block.data() + at, length, true);
        if (integer.length == length && wholeinteger(integer.part)) {
            want.integers.push_back(token);
            if (integerneedscheck(integer)) want.checks.push_back(token);
        } else if (decimal.length == length && wholedouble(decimal.part)) {
            if (doubleneedscheck(decimal)) want.checks.push_back(token);
        } else {
            want.others.push_back(token);
        }
        want.lastend = tokenend;
        at = tokenend;
    }
    return want;
}

struct trustcase {
    int32_t n;
    int64_t field;
    bool trusted;
    std::size_t tokens;
};

struct chunkcase {
    const char* name;
    std::string text;
    std::size_t regionbegin, regionend, begin, end;  // regionend and end: npos for the text's end
    scanned want;
    std::vector<trustcase> trust;
};

std::string repeated(const std::string& piece, std::size_t times) {
    std::string text;
    for (std::size_t k = 0; k < times; ++k) text += piece;
    return text;
}

// Tokens of one byte each after two blanks, so that the third window's
// tokens, 63 to 94, straddle the integer bits' first word. They are the
// records of a table of 9 items: each eleventh token, from the second, a name.
std::string straddling() {
    std::string text = "  ";
    for (int token = 0; token < 100; ++token) text += token % 11 == 1 ? "x " : "7 ";
    return text;
}

std::vector<uint32_t> straddlingintegers() {
    std::vector<uint32_t> list;
    for (uint32_t token = 0; token < 100; ++token)
        if (token % 11 != 1) list.push_back(token);
    return list;
}

std::vector<uint32_t> straddlingothers() {
    std::vector<uint32_t> list;
    for (uint32_t token = 1; token < 100; token += 11) list.push_back(token);
    return list;
}

constexpr std::size_t whole = std::string::npos;

const std::vector<chunkcase>& chunkcases() {
    static const std::vector<chunkcase> cases = {
        {"every kind of token",
         "12 ab 3.5\n-7 1e999 +\n",
         0, whole, 0, whole,
         {6, {0}, {0, 3}, {1, 5}, {4}, 2, 0, 1, 20},
         {{1, 0, true, 3}, {1, 1, false, 2}, {2, 0, false, 6}}},
        {"a token the chunk before holds is left to it",
         "abc def 12",
         0, whole, 1, whole,
         {2, {3}, {1}, {0}, {}, 0, 0, 0, 10},
         {{1, 1, true, 2}}},
        {"a token starting at the chunk's first byte after white space is its own",
         "abc def 12",
         0, whole, 4, whole,
         {2, {0}, {1}, {0}, {}, 0, 0, 0, 10},
         {}},
        {"the last token is read past the chunk's end",
         "1 22 333",
         0, whole, 0, 3,
         {2, {0}, {0, 1}, {}, {}, 0, 0, 0, 4},
         {}},
        {"nor past the region's, which ends after white space",
         "1 22 333 4",
         0, 9, 0, 6,
         {3, {0}, {0, 1, 2}, {}, {}, 0, 0, 0, 8},
         {}},
        {"line feeds before the first and the last token",
         "\n\n 5 \r\n\t-x\n",
         0, whole, 0, whole,
         {2, {3}, {0}, {1}, {}, 4, 2, 3, 10},
         {}},
        {"white space alone",
         " \n\t\n ",
         0, whole, 0, whole,
         {0, {}, {}, {}, {}, 2, 0, 0, 0},
         {}},
        {"integers of ten digits or more are checked, a sign and nine digits are not",
         "+123456789 1234567890 -0000000001 999999999 2147483648",
         0, whole, 0, whole,
         {5, {0}, {0, 1, 2, 3, 4}, {}, {1, 2, 4}, 0, 0, 0, 54},
         {{1, 0, true, 3}}},
        {"decimals with three exponent digits or more are checked",
         "1e99 1E-100 .5e+007 5.e12 1e 1.2.3 e5 -.e1",
         0, whole, 0, whole,
         {8, {0}, {}, {4, 5, 6, 7}, {1, 2}, 0, 0, 0, 42},
         {}},
        {"tokens longer than a window, by the byte form",
         repeated("1", 70) + " " + repeated("9", 250) + " 1." + repeated("0", 80) + "e5 " + repeated("a", 65) + " " +
             repeated("0", 100) + "e100",
         0, whole, 0, whole,
         {5, {0}, {0, 1}, {3}, {0, 1, 4}, 0, 0, 0, 70 + 1 + 250 + 1 + 84 + 1 + 65 + 1 + 104},
         {}},
        {"tokens across the integer bits' words",
         straddling(),
         0, whole, 0, whole,
         {100, {2, 66, 130, 194}, straddlingintegers(), straddlingothers(), {}, 0, 0, 0, 201},
         {{9, 0, true, 99}, {9, 1, false, 98}, {1, 2, true, 1}}},
    };
    return cases;
}

TEST(chunkscan, finds_the_tokens_of_hand_made_chunks) {
    for (const chunkcase& c : chunkcases()) {
        SCOPED_TRACE(c.name);
        std::string block = blockof(c.text);
        std::size_t regionend = c.regionend == whole ? c.text.size() : c.regionend;
        std::size_t end = c.end == whole ? regionend : c.end;
        chunkscan scan = scanof(block, c.regionbegin, regionend, c.begin, end);
        EXPECT_EQ(seen(scan), c.want);
        EXPECT_EQ(bytescan(block, c.regionbegin, regionend, c.begin, end), c.want);
        for (const trustcase& t : c.trust) {
            std::size_t tokens = 0;
            EXPECT_EQ(trustchunk(scan, shapeof(t.n), t.field, tokens), t.trusted) << "n " << t.n << " field " << t.field;
            EXPECT_EQ(tokens, t.tokens) << "n " << t.n << " field " << t.field;
        }
    }
}

// Random blocks of numbers of every shape, words, long tokens and white
// space of every kind, cut into chunks anywhere.
std::string randomblock(std::mt19937& random) {
    const std::vector<std::string> pieces = {"0", "12", "-3", "+45", "6.", ".7", "8.9", "1e5", "2E-10", "3e+100",
                                             "1234567890", "-999999999", "e", "x", ".", "+", "1e", "1..2", "\xff",
                                             "0000000000000", "5e999"};
    const std::vector<std::string> spaces = {" ", " ", " ", "\t", "\n", "\r\n", "  ", "\v", "\f"};
    std::string text;
    auto size = static_cast<std::size_t>(random() % 2000);
    while (text.size() < size) {
        int parts = random() % 10 == 0 ? 1 + static_cast<int>(random() % 60) : 1 + static_cast<int>(random() % 2);
        for (int part = 0; part < parts; ++part) text += pieces[random() % pieces.size()];
        text += spaces[random() % spaces.size()];
    }
    return text;
}

TEST(chunkscan, agrees_with_the_byte_scan_on_random_chunks) {
    std::mt19937 random(21);
    for (int k = 0; k < 3000; ++k) {
        std::string text = randomblock(random);
        std::string block = blockof(text);
        // A region starts after white space or at the input's start, and ends
        // after white space or at the input's end, as the reader cuts them.
        std::size_t regionbegin = text.empty() ? 0 : random() % (text.size() / 4 + 1);
        while (regionbegin > 0 && !isspacebyte(text[regionbegin - 1])) --regionbegin;
        std::size_t regionend = text.size() - (text.empty() ? 0 : random() % (text.size() / 4 + 1));
        while (regionend > regionbegin && !isspacebyte(text[regionend - 1])) --regionend;
        if (regionend == regionbegin) regionend = text.size();
        std::size_t chunksize = 1 + random() % 700;
        for (std::size_t begin = regionbegin; begin < regionend; begin += chunksize) {
            std::size_t end = std::min(regionend, begin + chunksize);
            ASSERT_EQ(seen(scanof(block, regionbegin, regionend, begin, end)),
                      bytescan(block, regionbegin, regionend, begin, end))
                << "block " << k << " region " << regionbegin << " to " << regionend << " chunk " << begin << " to "
                << end;
        }
    }
}

// Every byte value at every place of two windows and a part, among digits:
// the windowed classes of white space and line feeds, SIMD or not, against
// the byte-at-a-time rule.
TEST(chunkscan, tells_white_space_as_the_byte_rule_does_for_every_byte_and_place) {
    for (int value = 0; value < 256; ++value) {
        for (std::size_t place = 0; place < 150; ++place) {
            std::string text(150, '5');
            text[place] = static_cast<char>(value);
            text += ' ';
            std::string block = blockof(text);
            ASSERT_EQ(seen(scanof(block, 0, text.size(), 0, text.size())), bytescan(block, 0, text.size(), 0, text.size()))
                << "byte " << value << " at " << place;
        }
    }
}

}  // namespace
