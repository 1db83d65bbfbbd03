/*
 * Holds the bit-mask scanners of a 64-byte window to slow references that read one byte at a time.
 * The vector classifiers are compared with classifybytes first; the later tests then start from
 * classifybytes, so a failure there lies in the mask arithmetic and not in the classifying.
 * forwindows supplies the same fixed sequence of windows to most tests, and shapeofrun gives the
 * verdict on each run of number bytes: plain or not, and whether its range needs a check. Single
 * windows come first, then runs that cross window edges, then the counting and skipping of whole
 * fields.
 */
#include "numbers/valuewindow.hpp"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <random>
#include <span>
#include <string>
#include <vector>

#include "numbers/numbershape.hpp"

namespace {

// Uses EXPECT and not ASSERT, so one bad window reports each mask that differs.
void expectsameclasses(const byteclasses& got, const byteclasses& want, const std::string& window) {
    EXPECT_EQ(got.digit, want.digit) << window;
    EXPECT_EQ(got.point, want.point) << window;
    EXPECT_EQ(got.exponent, want.exponent) << window;
    EXPECT_EQ(got.sign, want.sign) << window;
    EXPECT_EQ(got.blank, want.blank) << window;
    EXPECT_EQ(got.number, want.number) << window;
}

// Passing wide as true needs a processor with the extensions, which the caller must have checked.
// In a build without SUBMATRIX_WIDE the flag has no effect.
byteclasses classifyvector(const char* window, bool wide) {
#if defined(SUBMATRIX_WIDE)
    if (wide) return classifyavx2(window);
#endif
    return classify(window);
}

// A vector classifier must sort every byte value as the byte-by-byte one
// does, wherever in the window it falls: bytes above 0x7f are negative to
// the signed comparisons the vector versions make.
void expectbytewiseclasses(bool wide) {
    char window[windowsize + 1] = {};
    for (int byte = 0; byte < 256; ++byte) {
        // Steps of 7 reach the places 0, 7, 14 up to 63: both ends of the window, each 16-byte
        // quarter of it, and each place within a group of eight.
        for (uint32_t at = 0; at < windowsize; at += 7) {
            std::memset(window, 'x', windowsize);
            window[at] = static_cast<char>(byte);
            expectsameclasses(classifyvector(window, wide), classifybytes(window), "byte " + std::to_string(byte));
        }
    }
    std::mt19937 random(5);
    // Bytes drawn evenly from all 256 seldom belong to a class, so every other window draws from
    // this string, which also holds near misses such as \v, \f and bytes above 0x7f.
    const std::string common = "0123456789.eE+- \t\n\r\v\fx\x80\xff\xb5";
    for (int k = 0; k < 20000; ++k) {
        for (char& c : std::span(window, windowsize))
            c = k % 2 ? common[random() % common.size()] : static_cast<char>(random());
        expectsameclasses(classifyvector(window, wide), classifybytes(window), std::string(window, windowsize));
    }
}

TEST(valuewindow, vector_classes_match_the_bytewise_ones) { expectbytewiseclasses(false); }

TEST(valuewindow, avx2_classes_match_the_bytewise_ones) {
#if defined(SUBMATRIX_WIDE)
    // classifyavx2 is built for the wide loops' whole set of extensions.
    if (!__builtin_cpu_supports("avx2") || !__builtin_cpu_supports("popcnt") || !__builtin_cpu_supports("bmi") ||
        !__builtin_cpu_supports("bmi2"))
        GTEST_SKIP() << "the processor lacks AVX2, POPCNT or BMI";
    // Reached only when the processor has the extensions, because GTEST_SKIP returns from the
    // test.
    expectbytewiseclasses(true);
#else
    GTEST_SKIP() << "AVX2 is an x86 extension";
#endif
}

// The bitwise forms against the byte-at-a-time shape of numbershape.hpp, on
// windows made of the byte classes the forms tell apart.
enum class byteclass { digit, point, mark, sign, blank, newline, other };
// Must equal the number of enumerators in byteclass: patterns are written in this base and each
// digit is cast back to the enum.
constexpr int classcount = 7;

// The variant chooses among the bytes of one class, so that neighbours of a class differ. A mark
// with variant 12 is 'e' and with 13 'E'; a digit with variant 12 is '2'.
char bytein(byteclass kind, uint32_t variant) {
    switch (kind) {
        case byteclass::digit: return static_cast<char>('0' + variant % 10);
        case byteclass::point: return '.';
        case byteclass::mark: return variant % 2 ? 'E' : 'e';
        case byteclass::sign: return variant % 2 ? '-' : '+';
        case byteclass::blank: return variant % 2 ? '\t' : ' ';
        case byteclass::newline: return variant % 3 == 0 ? '\r' : '\n';
        case byteclass::other: break;
    }
    return variant % 3 == 0 ? 'x' : variant % 3 == 1 ? '\xff' : '\0';
}

// Tells only that the byte may occur in a number. A run of such bytes, like "e+.", need not be
// one.
bool isnumberbyte(char c) { return isdigitbyte(c) || c == '.' || ismarkbyte(c) || issignbyte(c); }
bool isblankbyte(char c) { return c == ' ' || c == '\t'; }

// A run of number bytes that is one whole number, and whether its range needs checking.
struct runshape {
    bool plain;
    // Set only together with plain; for a run that is not plain it is false and says nothing of
    // the range.
    bool check;
};

// A number that stops before the run does is not plain, since the measured length must equal the
// whole run's.
runshape shapeofrun(const char* text, std::size_t length) {
    numbershape shape = measurenumber(text, length, true);
    bool plain = shape.length == length && wholedouble(shape.part);
    return {plain, plain && doubleneedscheck(shape)};
}

// A window of 64 bytes and the padding a load past it may touch.
struct testwindow {
    // Only the first half is ever filled; the second half stays zero.
    char bytes[2 * windowsize] = {};
    std::string show() const {
        std::string text;
        for (uint32_t k = 0; k < windowsize; ++k) {
            // Without the unsigned cast a byte such as 0xff could be negative and be shown as -1
            // in place of 255.
            auto c = static_cast<unsigned char>(bytes[k]);
            text += c >= 0x20 && c < 0x7f ? std::string(1, static_cast<char>(c)) : "\\" + std::to_string(c);
        }
        return text;
    }
};

// Every window holding one pattern of up to four bytes of any class at any
// place, in blanks or in digits; then random windows, both of any classes and
// of numbers of every part, mistakes included, between blanks and line ends.
void forwindows(const std::function<void(const testwindow&)>& check) {
    // The patterns alone make 342,524 windows and the random part adds 200,000, so the check
    // passed in must be cheap. The seed is fixed, which makes a failure repeatable.
    testwindow window;
    for (int length = 1; length <= 4; ++length) {
        int patterns = 1;
        for (int k = 0; k < length; ++k) patterns *= classcount;
        for (int pattern = 0; pattern < patterns; ++pattern) {
            for (uint32_t at = 0; at + static_cast<uint32_t>(length) <= windowsize; ++at) {
                // In blanks the pattern stands as a run of its own; in digits it joins a longer
                // run that can reach the window's edges.
                for (char around : {' ', '7'}) {
                    std::memset(window.bytes, around, windowsize);
                    // The pattern is read in base classcount, lowest digit first: pattern 9 of
                    // length 2 gives 9 % 7 = 2, a mark, then 9 / 7 = 1, a point.
                    for (int k = 0, rest = pattern; k < length; ++k, rest /= classcount)
                        window.bytes[at + static_cast<uint32_t>(k)] =
                            bytein(static_cast<byteclass>(rest % classcount), at + static_cast<uint32_t>(k));
                    check(window);
                }
            }
        }
    }
    std::mt19937 random(11);
    const std::vector<std::string> pieces = {"1", "23", "456", "-", "+", ".", ".5", "7.", "e", "E", "e+",
                                             "e-1", "e10", "E999", "0.25", "1e5", "x", "\n", "\t"};
    for (int k = 0; k < 200000; ++k) {
        std::memset(window.bytes, 0, sizeof window.bytes);
        if (k % 3 == 0) {
            for (uint32_t at = 0; at < windowsize; ++at)
                window.bytes[at] = bytein(static_cast<byteclass>(random() % classcount), static_cast<uint32_t>(random()));
        } else {
            std::string text;
            while (text.size() < windowsize) {
                int parts = 1 + static_cast<int>(random() % 4);
                // Pieces are glued without regard to grammar, so "1" and "e+" may give the broken
                // number "1e+".
                for (int part = 0; part < parts; ++part) text += pieces[random() % pieces.size()];
                text += random() % 8 ? " " : random() % 2 ? "\n" : "  \t";
            }
            // The text may be longer than the window, so its last field can be cut at the edge.
            std::memcpy(window.bytes, text.data(), windowsize);
        }
        check(window);
    }
}

// Gives windowsize when the run reaches the edge, and from itself when no number byte stands
// there.
uint32_t runend(const testwindow& window, uint32_t from) {
    while (from < windowsize && isnumberbyte(window.bytes[from])) ++from;
    return from;
}

// Tries each offset, also those inside a run or on other bytes. A failed ASSERT leaves only the
// lambda, so the windows after it are still checked.
TEST(valuewindow, measurequick_takes_what_the_byte_shape_reads) {
    forwindows([](const testwindow& window) {
        byteclasses classes = classifybytes(window.bytes);
        for (uint32_t offset = 0; offset < windowsize; ++offset) {
            quickvalue quick = measurequick(classes, offset);
            uint32_t end = runend(window, offset);
            // A lambda, because the message is streamed only on failure and building it for each
            // check would be slow.
            auto where = [&] { return window.show() + " at " + std::to_string(offset); };
            // A run that touches the edge may go on in the next window, so it must be reported as
            // such however complete it looks.
            if (end == windowsize) {
                ASSERT_EQ(quick.status, quickstatus::windowend) << where();
                continue;
            }
            runshape run = shapeofrun(window.bytes + offset, end - offset);
            ASSERT_EQ(quick.status, run.plain ? quickstatus::taken : quickstatus::other) << where();
            if (!run.plain) continue;
            uint32_t next = end;
            while (next < windowsize && isblankbyte(window.bytes[next])) ++next;
            ASSERT_EQ(quick.length, end - offset) << where();
            ASSERT_EQ(quick.gap, next - end) << where();
            ASSERT_EQ(quick.nearlimit, run.check) << where();
        }
    });
}

// Each run of number bytes in the mask, as [begin, end).
template <typename visit>
void forruns(uint64_t runs, visit each) {
    while (runs != 0) {
        auto begin = static_cast<uint32_t>(std::countr_zero(runs));
        // Shifting puts the run at bit 0, and the lowest zero above it is its end. For 0b1110110
        // the first run is 1 to 3 and the next 4 to 7.
        auto end = static_cast<uint32_t>(std::countr_zero(~(runs >> begin))) + begin;
        each(begin, end);
        // A shift by 64 is undefined, so a run that ends at the edge clears the mask directly.
        runs &= end >= windowsize ? 0 : ~uint64_t{0} << end;
    }
}

// The bits from begin up to but not including end: 2 and 5 give 0b11100. An end of 64 needs its
// own case, and begin must be below 64, both because of the shift width.
uint64_t bitsof(uint32_t begin, uint32_t end) {
    uint64_t below = end >= windowsize ? ~uint64_t{0} : (uint64_t{1} << end) - 1;
    return below & ~((uint64_t{1} << begin) - 1);
}

// The misplaced marks of the number runs of one window alone, with nothing
// on either side.
uint64_t misplacedmarks(const byteclasses& c) {
    numberseam alone;
    return marksacross({c.number, c.digit, c.point, c.exponent, c.sign}, {}, alone).misplaced;
}

TEST(valuewindow, misplacedmarks_condemn_the_runs_the_byte_shape_does_not_read_whole) {
    forwindows([](const testwindow& window) {
        byteclasses c = classifybytes(window.bytes);
        uint64_t marks = misplacedmarks(c);
        // One mark anywhere in the run condemns it; which byte carries the mark is not checked.
        // Runs at the window's edges are judged too, as nothing lies beyond them here.
        forruns(c.number, [&](uint32_t begin, uint32_t end) {
            bool condemned = (marks & bitsof(begin, end)) != 0;
            ASSERT_EQ(condemned, !shapeofrun(window.bytes + begin, end - begin).plain)
                << window.show() << " run " << begin << " to " << end;
        });
    });
}

// Runs across the edges of three windows: each window's marks, found with
// its neighbours, condemn the runs that are not plain, and mark the third
// exponent digit of those that are, as the byte shape says of the run whole.
TEST(valuewindow, marksacross_condemn_runs_across_window_edges_as_the_byte_shape_does) {
    std::mt19937 random(17);
    const std::vector<std::string> pieces = {"1", "23", "4567", "-", "+", ".", ".5", "7.", "e", "E", "e+", "e-1",
                                             "e10", "E999", "0.25", "1e5", "x", "\n", " "};
    constexpr uint32_t windows = 3, size = windows * windowsize;
    for (int k = 0; k < 100000; ++k) {
        std::string text;
        while (text.size() < size) {
            text += pieces[random() % pieces.size()];
            if (random() % 6 == 0) text += " ";
        }
        text.resize(size);
        // A fourth window of blanks gives the third one a neighbour to look ahead into.
        text += std::string(windowsize, ' ');
        numberbits bits[windows + 1];
        for (uint32_t w = 0; w <= windows; ++w) {
            byteclasses c = classifybytes(text.data() + w * windowsize);
            bits[w] = {c.number, c.digit, c.point, c.exponent, c.sign};
        }
        // One seam goes through all the windows, so they must be taken in order from the first.
        numberseam seam;
        uint64_t misplaced[windows], longexponent[windows];
        for (uint32_t w = 0; w < windows; ++w) {
            // Read before marksacross gets the seam: longexponents needs the digits from before
            // this window, not those the seam may hold afterwards.
            uint64_t earlierdigit = seam.earlier.digit;
            numbermarks marks = marksacross(bits[w], bits[w + 1], seam);
            misplaced[w] = marks.misplaced;
            longexponent[w] = longexponents(bits[w].digit, earlierdigit, marks.afterexponent);
        }
        auto marked = [&](const uint64_t* masks, uint32_t begin, uint32_t end) {
            // Byte 70 is bit 6 of the second mask.
            for (uint32_t at = begin; at < end; ++at)
                if ((masks[at / windowsize] >> (at % windowsize) & 1) != 0) return true;
            return false;
        };
        for (uint32_t at = 0; at < size;) {
            if (!isnumberbyte(text[at])) {
                ++at;
                continue;
            }
            uint32_t end = at;
            while (end < size && isnumberbyte(text[end])) ++end;
            // A run that touches the end of the third window is not judged.
            if (end < size) {
                runshape run = shapeofrun(text.data() + at, end - at);
                auto where = [&] { return text.substr(0, size) + " run " + std::to_string(at) + " to " + std::to_string(end); };
                ASSERT_EQ(marked(misplaced, at, end), !run.plain) << where();
                // The long exponent marks are compared only for plain runs, where they must appear
                // exactly when the range needs checking.
                if (run.plain) {
                    ASSERT_EQ(marked(longexponent, at, end), run.check) << where();
                }
            }
            at = end;
        }
    }
}

TEST(valuewindow, countplain_counts_only_whole_plain_finite_runs) {
    std::mt19937 random(3);
    forwindows([&](const testwindow& window) {
        byteclasses classes = classifybytes(window.bytes);
        // The range cuts the window anywhere, as the edge of the input does.
        auto cut = static_cast<uint32_t>(1 + random() % windowsize);
        uint64_t range = bitsof(0, cut);
        // A start is a number bit with none just below it: 0b0110110 gives 0b0010010. The range is
        // applied first, so a run cut by it is judged by the part that is left.
        uint64_t number = classes.number & range, starts = number & ~(number << 1);
        // From 0 to 39, while a window holds at most 32 runs, so the limit falls on both sides of
        // the count.
        auto most = static_cast<uint32_t>(random() % 40);
        uint32_t runs = 0;
        bool allplain = true;
        forruns(number, [&](uint32_t begin, uint32_t end) {
            runshape run = shapeofrun(window.bytes + begin, end - begin);
            allplain = allplain && run.plain && !run.check;
            ++runs;
        });
        // All or nothing: one run that is not plain or needs a check, or three good runs with a
        // limit of 2, give 0.
        uint32_t want = allplain && runs <= most ? runs : 0;
        ASSERT_EQ(countplain(classes, number, starts, range, most), want)
            << window.show() << " cut " << cut << " most " << most;
    });
}

TEST(valuewindow, skipplain_steps_over_what_the_byte_shape_reads_as_plain_fields) {
    std::mt19937 random(8);
    forwindows([&](const testwindow& window) {
        byteclasses classes = classifybytes(window.bytes);
        // Half the draws leave at least a full window available, the others any amount from 0 to
        // 64.
        uint64_t available = random() % 2 ? windowsize + random() % 100 : random() % (windowsize + 1);
        auto most = static_cast<uint32_t>(random() % 2 ? 64 : random() % 12);
        // The fields from the window's front, up to a byte that is neither
        // blank nor a number's, or a number that reaches the edge.
        auto edge = static_cast<uint32_t>(std::min<uint64_t>(available, windowsize));
        uint32_t at = 0, count = 0, lastend = 0;
        bool plain = true;
        for (;;) {
            while (at < edge && isblankbyte(window.bytes[at])) ++at;
            if (at == edge || !isnumberbyte(window.bytes[at])) break;
            uint32_t end = std::min(runend(window, at), edge);
            // A number at the edge may go on past it, so it is not counted. With "1 23" and 4
            // bytes available, only "1" counts, lastend is 1 and at stays at 2.
            if (end == edge) break;
            runshape run = shapeofrun(window.bytes + at, end - at);
            plain = plain && run.plain && !run.check;
            ++count;
            lastend = at = end;
        }
        uint32_t want = plain && count <= most ? count : 0;
        uint32_t length = 0;
        auto where = [&] {
            return window.show() + " available " + std::to_string(available) + " most " + std::to_string(most);
        };
        ASSERT_EQ(skipplain(classes, available, most, length), want) << where();
        // With no field taken, the length is left unchecked.
        if (want == 0) return;
        // Anywhere in the blanks after the last number taken.
        ASSERT_GE(length, lastend) << where();
        // Going beyond this would step into a field that was not counted.
        ASSERT_LE(length, at) << where();
    });
}

}  // namespace
