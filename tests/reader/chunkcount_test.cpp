// The counting of a chunk's tokens on chunks made by hand, to the byte, and
// on random regions against a count that reads them byte by byte.
#include "reader/chunkcount.hpp"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "numbers/numbershape.hpp"
#include "numbers/valuewindow.hpp"
#include "numbers/whitespace.hpp"

namespace {

// What a count found, in a record that compares and prints.
struct counted {
    std::size_t tokens = 0, first = 0, lastend = 0;
    int64_t lines = 0, firstlines = 0, lastlines = 0;
    bool operator==(const counted&) const = default;
};

std::ostream& operator<<(std::ostream& out, const counted& count) {
    return out << "tokens " << count.tokens << " first " << count.first << " lastend " << count.lastend << " lines "
               << count.lines << " firstlines " << count.firstlines << " lastlines " << count.lastlines;
}

counted seen(const chunkcount& count) {
    return {count.tokens, count.tokens > 0 ? count.first : 0, count.lastend, count.lines, count.firstlines,
            count.lastlines};
}

// A block as the reader holds it: its bytes, then what a window past its end may touch.
std::string blockof(const std::string& text) { return text + std::string(2 * 64, '\0'); }

counted countof(const std::string& block, std::size_t regionbegin, std::size_t regionend, std::size_t begin,
                std::size_t end) {
    chunkcount count;
    countchunk(block.data(), regionbegin, regionend, begin, end, false, count);
    return seen(count);
}

// The count read byte by byte: tokens start in [begin, end), the first one
// after a token of the chunk before, and the last is read to its end (up to
// regionend).
counted bytecount(const std::string& block, std::size_t regionbegin, std::size_t regionend, std::size_t begin,
                  std::size_t end) {
    counted want;
    want.lastend = begin;
    std::size_t at = begin;
    if (begin > regionbegin && !isspacebyte(block[begin - 1]))
        while (at < end && !isspacebyte(block[at])) ++at;
    while (at < end) {
        if (isspacebyte(block[at])) {
            want.lines += block[at] == '\n';
            ++at;
            continue;
        }
        if (want.tokens++ == 0) {
            want.first = at;
            want.firstlines = want.lines;
        }
        want.lastlines = want.lines;
        while (at < regionend && !isspacebyte(block[at])) ++at;
        want.lastend = at;
    }
    // Line feeds past the chunk's end, after a last token that runs on, are the next chunk's.
    for (std::size_t k = end; k < at && k < regionend; ++k) want.lines -= block[k] == '\n';
    return want;
}

constexpr std::size_t whole = std::string::npos;

struct chunkcase {
    const char* name;
    std::string text;
    std::size_t regionbegin, regionend, begin, end;  // regionend and end: npos for the text's end
    counted want;
};

std::string repeated(const std::string& piece, std::size_t times) {
    std::string text;
    for (std::size_t k = 0; k < times; ++k) text += piece;
    return text;
}

TEST(chunkcount, counts_the_tokens_of_hand_made_chunks) {
    const std::vector<chunkcase> cases = {
        {"every kind of token", "12 ab 3.5\n-7 1e999 +\n", 0, whole, 0, whole, {6, 0, 20, 2, 0, 1}},
        {"a token the chunk before holds is left to it", "abc def 12", 0, whole, 1, whole, {2, 4, 10, 0, 0, 0}},
        {"a token starting at the chunk's first byte after white space is its own", "abc def 12", 0, whole, 4, whole,
         {2, 4, 10, 0, 0, 0}},
        {"the last token is read past the chunk's end", "1 22 333", 0, whole, 0, 3, {2, 0, 4, 0, 0, 0}},
        {"nor past the region's, which ends after white space", "1 22 333 4", 0, 9, 0, 6, {3, 0, 8, 0, 0, 0}},
        {"line feeds before the first and the last token", "\n\n 5 \r\n\t-x\n", 0, whole, 0, whole,
         {2, 3, 10, 4, 2, 3}},
        {"white space alone", " \n\t\n ", 0, whole, 0, whole, {0, 0, 0, 2, 0, 0}},
        {"a region that starts inside the buffer", "x 1 2\n3", 2, whole, 2, whole, {3, 2, 7, 1, 0, 1}},
        {"tokens longer than a window", repeated("1", 70) + " " + repeated("a", 130) + "\n7", 0, whole, 0, whole,
         {3, 0, 203, 1, 0, 1}},
        {"a token across every window of the chunk", " " + repeated("9", 200) + " 8", 0, whole, 0, 150,
         {1, 1, 201, 0, 0, 0}},
        {"tokens a byte each, across windows", repeated("7 ", 100), 0, whole, 0, whole, {100, 0, 199, 0, 0, 0}},
    };
    for (const chunkcase& c : cases) {
        SCOPED_TRACE(c.name);
        std::string block = blockof(c.text);
        std::size_t regionend = c.regionend == whole ? c.text.size() : c.regionend;
        std::size_t end = c.end == whole ? regionend : c.end;
        EXPECT_EQ(countof(block, c.regionbegin, regionend, c.begin, end), c.want);
        EXPECT_EQ(bytecount(block, c.regionbegin, regionend, c.begin, end), c.want);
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

TEST(chunkcount, agrees_with_the_byte_count_on_random_chunks) {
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
        std::size_t tokens = 0;
        for (std::size_t begin = regionbegin; begin < regionend; begin += chunksize) {
            std::size_t end = std::min(regionend, begin + chunksize);
            counted got = countof(block, regionbegin, regionend, begin, end);
            ASSERT_EQ(got, bytecount(block, regionbegin, regionend, begin, end))
                << "block " << k << " region " << regionbegin << " to " << regionend << " chunk " << begin << " to "
                << end;
            tokens += got.tokens;
        }
        // Every token of the region is counted once, by the chunk it starts in.
        std::size_t want = 0;
        for (std::size_t at = regionbegin; at < regionend; ++at)
            want += !isspacebyte(text[at]) && (at == regionbegin || isspacebyte(text[at - 1]));
        ASSERT_EQ(tokens, want) << "block " << k;
    }
}

// With the shape checked, the odd tokens of random chunks against the byte
// shape: every token left out is a whole plain value, surely finite; every
// such value shorter than a window is left out; and each odd one is found
// with its place among the chunk's tokens and the token before it.
TEST(chunkcount, finds_the_tokens_the_byte_shape_does_not_read_as_plain_values) {
    std::mt19937 random(23);
    for (int k = 0; k < 3000; ++k) {
        std::string text = randomblock(random);
        std::string block = blockof(text);
        std::size_t regionend = text.size();
        std::size_t chunksize = 1 + random() % 700;
        for (std::size_t begin = 0; begin < regionend; begin += chunksize) {
            std::size_t end = std::min(regionend, begin + chunksize);
            chunkcount count;
            countchunk(block.data(), 0, regionend, begin, end, true, count);
            ASSERT_EQ(seen(count), bytecount(block, 0, regionend, begin, end));
            // The chunk's tokens, byte by byte, and which are odd.
            std::vector<oddtoken> want;
            std::size_t at = begin, ordinal = 0, before = 0;
            if (begin > 0 && !isspacebyte(block[begin - 1]))
                while (at < end && !isspacebyte(block[at])) ++at;
            for (; at < end; ++at) {
                if (isspacebyte(block[at])) continue;
                std::size_t after = at;
                while (after < regionend && !isspacebyte(block[after])) ++after;
                numbershape shape = measurenumber(block.data() + at, after - at, true);
                bool plain = shape.length == after - at && wholedouble(shape.part) && !doubleneedscheck(shape);
                auto where = [&] {
                    return "block " + std::to_string(k) + " chunk " + std::to_string(begin) + " token '" +
                           block.substr(at, after - at) + "'";
                };
                bool odd = false;
                for (std::size_t kept = 0; kept < std::min(count.odds, oddroom); ++kept)
                    odd = odd || count.odd[kept].start == at;
                if (!plain || after - at >= windowsize) {
                    if (!plain) {
                        ASSERT_TRUE(odd || want.size() >= oddroom) << where();
                    }
                    if (odd) want.push_back({ordinal, at, ordinal > 0 ? before : 0});
                } else {
                    ASSERT_FALSE(odd) << where();
                }
                before = at;
                ++ordinal;
                at = after;
            }
            ASSERT_EQ(count.odds, want.size()) << "block " << k << " chunk " << begin << " to " << end << " odd at "
                                               << (count.odds ? count.odd[0].start : 0) << " '"
                                               << (count.odds ? block.substr(count.odd[0].start, 20) : "") << "'";
            for (std::size_t kept = 0; kept < std::min(count.odds, oddroom); ++kept) {
                ASSERT_EQ(count.odd[kept].ordinal, want[kept].ordinal) << "block " << k << " odd " << kept;
                ASSERT_EQ(count.odd[kept].start, want[kept].start) << "block " << k << " odd " << kept;
                if (want[kept].ordinal > 0) {
                    ASSERT_EQ(count.odd[kept].before, want[kept].before) << "block " << k;
                }
            }
        }
    }
}

// Every byte value at every place of two windows and a part, among digits:
// the windowed classes of white space and line feeds, SIMD or not, against
// the byte-at-a-time rule.
TEST(chunkcount, tells_white_space_as_the_byte_rule_does_for_every_byte_and_place) {
    for (int value = 0; value < 256; ++value) {
        for (std::size_t place = 0; place < 150; ++place) {
            std::string text(150, '5');
            text[place] = static_cast<char>(value);
            text += ' ';
            std::string block = blockof(text);
            ASSERT_EQ(countof(block, 0, text.size(), 0, text.size()), bytecount(block, 0, text.size(), 0, text.size()))
                << "byte " << value << " at " << place;
            spaceclasses bytes = classifyspacebytes(block.data() + place / 64 * 64);
            spaceclasses vector = classifyspace(block.data() + place / 64 * 64);
            ASSERT_EQ(vector.space, bytes.space) << "byte " << value << " at " << place;
            ASSERT_EQ(vector.newline, bytes.newline) << "byte " << value << " at " << place;
        }
    }
}

}  // namespace
