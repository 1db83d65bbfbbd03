// Random sound tables in random layouts: whatever the layout, the count and
// the seed, the sub-matrix is the one taken from the table's own values.
//
// Each table is made from a model (its identifiers and values) and written
// out with random white space, glued fields, signs, leading zeros and
// exponents. The sub-matrix expected is built from the model, the choice of
// chooseitems and "%g"; the tool's is made by the library and, for a few
// tables, by the built tool.
#include <gtest/gtest.h>

#include <bit>
#include <cfloat>
#include <cmath>
#include <cstdio>
#include <numeric>
#include <random>
#include <string>
#include <vector>

#include "itemselection.hpp"
#include "keptsink.hpp"
#include "reference.hpp"
#include "common/fastcounts.hpp"
#include "support.hpp"
#include "toolrun.hpp"

namespace {

namespace fs = std::filesystem;

struct tablemodel {
    int32_t n = 0;
    std::vector<int32_t> ids;
    std::vector<double> values;  // row-major
};

enum class layout { oneline, fieldperline, crlf, tabsandspaces, mixed };

struct tabletext {
    tablemodel model;
    std::string text;
};

using generator = std::mt19937_64;

bool chance(generator& random, unsigned in) { return random() % in == 0; }

template <typename item>
const item& pick(generator& random, const std::vector<item>& items) {
    return items[random() % items.size()];
}

// A value and whether "%g" writes it exactly.
struct modelvalue {
    double value;
    bool short6;
};

modelvalue randomvalue(generator& random) {
    switch (random() % 6) {
        case 0: return {static_cast<double>(static_cast<int64_t>(random() % 16001) - 8000) / 8, true};
        case 1: return {static_cast<double>(static_cast<int64_t>(random() % 2001) - 1000), true};
        case 2: {
            double value = std::bit_cast<double>(static_cast<uint64_t>(random()));
            return {std::isfinite(value) ? value : 1.5, false};
        }
        case 3: {
            double value = std::ldexp(static_cast<double>(random() >> 11), static_cast<int>(random() % 2100) - 1100);
            return {std::isfinite(value) ? value : -2.5, false};
        }
        case 4:
            return {pick(random, std::vector<double>{0.0, -0.0, DBL_MAX, -DBL_MAX, DBL_MIN, -DBL_MIN,
                                                     std::numeric_limits<double>::denorm_min(), -1e-310}),
                    false};
        default: return {std::uniform_real_distribution<double>(-1e6, 1e6)(random), false};
    }
}

// Puts "+" or zeros after where a sign goes: text that reads as the same number.
std::string padnumber(std::string text, bool plus, generator& random) {
    bool negative = !text.empty() && text[0] == '-';
    std::size_t digits = negative ? 1 : 0;
    if (chance(random, 5)) text.insert(digits, std::string(1 + random() % 3, '0'));
    if (!negative && plus) text = "+" + text;
    return text;
}

// A text that reads exactly as the value, in one of the many forms a table may use.
std::string valuetext(const modelvalue& v, bool plus, generator& random) {
    char text[64];
    if (!v.short6) {
        const char* format = pick(random, std::vector<const char*>{"%.17g", "%.16e", "%.16E"});
        std::snprintf(text, sizeof text, format, v.value);
        return padnumber(text, plus, random);
    }
    std::snprintf(text, sizeof text, "%g", v.value);
    std::string number = text;
    std::size_t point = number.find('.');
    if (number.rfind("0.", 0) == 0 && chance(random, 2)) number.erase(0, 1);  // ".125"
    if (number.rfind("-0.", 0) == 0 && chance(random, 2)) number.erase(1, 1);  // "-.125"
    if (point == std::string::npos && chance(random, 3)) number += ".";        // "5."
    if (chance(random, 4)) number += pick(random, std::vector<std::string>{"e0", "E+0", "e-00", "E000"});
    return padnumber(number, plus, random);
}

std::string idtext(int32_t id, bool plus, generator& random) { return padnumber(std::to_string(id), plus, random); }

// A word of any bytes but white space; NUL and bytes that are not UTF-8 included.
std::string randomword(generator& random, bool nodigitfirst) {
    std::string word;
    std::size_t length = chance(random, 20) ? 40 + random() % 40 : 1 + random() % 6;
    while (word.size() < length) {
        auto c = static_cast<char>(random() % 256);
        bool space = c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f';
        bool digit = c >= '0' && c <= '9';
        if (!space && !(word.empty() && nodigitfirst && digit)) word += c;
    }
    return word;
}

// The white space between two fields; `rowend` between records.
std::string separator(layout form, bool rowend, generator& random) {
    switch (form) {
        case layout::oneline: return " ";
        case layout::fieldperline: return "\n";
        case layout::crlf: return rowend ? "\r\n" : " ";
        case layout::tabsandspaces:
            return rowend ? "\n" : pick(random, std::vector<std::string>{"\t", "  ", " \t ", "    ", "\t\t"});
        case layout::mixed: break;
    }
    return pick(random, std::vector<std::string>{" ", "\t", "\n", "\r\n", "\v", "\f", " \r\n\t", "\n\n"});
}

tabletext maketable(int32_t n, layout form, bool glue, generator& random) {
    tabletext table;
    tablemodel& model = table.model;
    model.n = n;
    std::string& text = table.text;
    if (chance(random, 4)) text += separator(form, true, random);
    text += idtext(n, false, random);
    // A field may follow a number with no white space when it cannot continue the number.
    auto between = [&](bool gluable, bool rowend) {
        text += glue && gluable && chance(random, 2) ? "" : separator(form, rowend, random);
    };
    for (int32_t label = 0; label <= n; ++label) {
        std::string word = randomword(random, label == 0);
        between(label == 0, false);
        text += word;
    }
    for (int32_t record = 0; record < n; ++record) {
        auto id = static_cast<int32_t>(chance(random, 4) ? random() : random() % 2000);
        model.ids.push_back(id);
        std::string idfield = idtext(id, glue && chance(random, 2), random);
        // After a value, not after the last label, which is a word.
        between(record > 0 && (idfield[0] == '+' || idfield[0] == '-'), true);
        text += idfield;
        std::string name = randomword(random, true);
        between(true, false);
        text += name;
        for (int32_t column = 0; column < n; ++column) {
            modelvalue v = randomvalue(random);
            model.values.push_back(v.value);
            std::string field = valuetext(v, glue && chance(random, 2), random);
            between(column > 0 && (field[0] == '+' || field[0] == '-'), false);
            text += field;
        }
    }
    // Whatever follows the last value is not read, so it may be anything after white space.
    using namespace std::string_literals;
    text += pick(random, std::vector<std::string>{"", "\n", "\r\n", " \xff tail 1e999 -", "\n\0\0x"s});
    return table;
}

tabletext randomtable(generator& random, int32_t n) {
    auto form = static_cast<layout>(random() % 5);
    return maketable(n, form, chance(random, 2), random);
}

std::string expectedsub(const tablemodel& model, int32_t count, int32_t seed) {
    std::vector<int32_t> chosen = chooseitems(model.n, count, seed);
    return referencesubmatrix(model.ids, model.values, model.n, chosen);
}

// The sub-matrix as the library makes it, from memory or from a file.
std::string librarysub(const std::string& text, bool fromfile, int32_t count, int32_t seed,
                       const fs::path& folder, const readsettings& settings = {},
                       const writesettings& writing = {}) {
    matrixinput input;
    readfailure failure;
    if (fromfile) {
        putfile(folder / "table.txt", text);
        failure = openinput((folder / "table.txt").string(), input);
    } else {
        openmemory(std::span<const char>(text.data(), text.size()), input);
    }
    int32_t n = 0;
    rowsink sink;
    bool opened = false;
    if (failure.kind == readerror::none) failure = readtableheader(input, n);
    if (failure.kind == readerror::none) {
        std::vector<int32_t> chosen = chooseitems(n, count, seed);
        opensubmatrix(sink, resolvetarget((folder / "sub.txt").string()));
        sinktext(sink, chosen.size(), writing);
        opened = true;
        failure = readrecords(input, n, chosen, sink, settings);
    }
    closeinput(input);
    int errnum = opened ? finishsubmatrix(sink, failure.kind == readerror::none) : 0;
    if (failure.kind != readerror::none) return "failed: " + describe(failure, "table");
    if (errnum != 0) return "cannot write: " + std::to_string(errnum);
    return slurpfile(folder / "sub.txt");
}

// The generator and the reference agree on what a table holds, so neither
// has drifted from the rules without the other.
void expectreference(const tabletext& table) {
    referencetable read = referenceread(table.text);
    ASSERT_EQ(read.failure.kind, readerror::none) << showfailure(read.failure);
    ASSERT_EQ(read.n, table.model.n);
    EXPECT_EQ(read.ids, table.model.ids);
    ASSERT_EQ(read.values.size(), table.model.values.size());
    for (std::size_t k = 0; k < read.values.size(); ++k)
        ASSERT_EQ(std::bit_cast<uint64_t>(read.values[k]), std::bit_cast<uint64_t>(table.model.values[k])) << k;
}

TEST(property, library_gives_the_sub_matrix_of_the_model) {
    generator random(4242);
    tempfolder folder;
    for (int k = 0; k < 400; ++k) {
        // Now and then a table of many blocks, read from a file.
        bool large = k % 100 == 99;
        auto n = static_cast<int32_t>(large ? 150 + random() % 60 : random() % 13);
        tabletext table = randomtable(random, n);
        auto count = static_cast<int32_t>(random() % static_cast<uint64_t>(n + 3));
        auto seed = static_cast<int32_t>(random());
        SCOPED_TRACE(testing::Message() << "table " << k << " n " << n << " count " << count << " seed " << seed);
        ASSERT_NO_FATAL_FAILURE(expectreference(table));
        std::string expected = expectedsub(table.model, count, seed);
        ASSERT_EQ(librarysub(table.text, large || k % 4 == 0, count, seed, folder.path), expected);
        // Several threads, with blocks and chunks so small that every kind of field meets their edges.
        // Output pieces so small that every row, and the table's end, meets their edges too.
        for (const readsettings& settings : parallelsettings())
            ASSERT_EQ(librarysub(table.text, large || k % 4 == 1, count, seed, folder.path, settings, {1}), expected)
                << showsettings(settings);
    }
}

TEST(property, tool_gives_the_sub_matrix_of_the_model) {
    generator random(777);
    tempfolder folder;
    for (int k = 0; k < 8; ++k) {
        auto n = static_cast<int32_t>(k == 0 ? 60 : random() % 13);
        tabletext table = randomtable(random, n);
        auto count = static_cast<int32_t>(random() % static_cast<uint64_t>(n + 3));
        auto seed = static_cast<int32_t>(random());
        SCOPED_TRACE(testing::Message() << "table " << k << " n " << n << " count " << count << " seed " << seed);
        putfile(folder.path / "table.txt", table.text);
        fs::remove(folder.path / "sub.txt");
        toolrun run = runtool({"-i", "table.txt", "-o", "sub.txt", "-n", std::to_string(count), "-s",
                               std::to_string(seed)},
                              folder.path);
        EXPECT_EQ(run.status, 0);
        EXPECT_EQ(run.out, "");
        EXPECT_EQ(slurpfile(folder.path / "sub.txt"), expectedsub(table.model, count, seed));
    }
}

// A table of short plain values, hundreds of tokens to a chunk of a
// kilobyte, so that a window's tokens cross every multiple of 64.
tabletext shorttable(int32_t n, generator& random) {
    tabletext table;
    table.model.n = n;
    table.text = std::to_string(n) + " names";
    for (int32_t label = 0; label < n; ++label) table.text += " c" + std::to_string(label);
    for (int32_t record = 0; record < n; ++record) {
        auto id = static_cast<int32_t>(random() % 100);
        table.model.ids.push_back(id);
        table.text += "\n" + std::to_string(id) + " r" + std::to_string(record);
        for (int32_t column = 0; column < n; ++column) {
            auto value = static_cast<int32_t>(random() % 19) - 9;
            table.model.values.push_back(value);
            table.text += " " + std::to_string(value);
        }
    }
    table.text += "\n";
    return table;
}

struct countedread {
    readfailure failure;
    keptmatrix kept;
    uint64_t chunks, counted, unread, regular, irregular, sixdigits, windows, skipped;
};

countedread readcounted(const std::string& text, int32_t count, const readsettings& settings) {
    countedread read;
    matrixinput input;
    openmemory(std::span<const char>(text.data(), text.size()), input);
    int32_t n = 0;
    read.failure = readtableheader(input, n);
    resetfastcounts();
    if (read.failure.kind == readerror::none)
        read.failure = readkept(input, n, chooseitems(n, count, 1), read.kept, settings);
    closeinput(input);
    read.chunks = fastcount.chunks.load();
    read.counted = fastcount.counted.load();
    read.unread = fastcount.unread.load();
    read.regular = fastcount.regular.load();
    read.irregular = fastcount.irregular.load();
    read.sixdigits = fastcount.sixdigits.load();
    read.windows = fastcount.windows.load();
    read.skipped = fastcount.skipped.load();
    return read;
}

// The sub-matrix written as text by the library, and how many of its values
// were read as their six digits.
struct countedtext {
    std::string text;
    uint64_t sixdigits;
};

countedtext writecounted(const std::string& table, int32_t count, const readsettings& settings) {
    tempfolder folder;
    resetfastcounts();
    std::string text = librarysub(table, false, count, 1, folder.path, settings);
    return {text, fastcount.sixdigits.load()};
}

// The fast paths give what the slow ones would, only faster: nothing but
// these counts tells that a plain table takes them. One thread takes values
// a window at a time; several read every chunk as planned, those with
// nothing kept only counted and checked, and none again in order.
TEST(property, plain_tables_take_the_fast_paths) {
    generator random(99);
    struct plaincase {
        const char* name;
        tabletext table;
        std::size_t chunksize;
        uint64_t sixdigitstenths;  // of the kept values, read as six digits at least
        uint64_t skippedtenths;    // of the windows choosing two rows, stepped over at once at least
    };
    const std::vector<plaincase> cases = {
        // Long digits, extreme exponents, ties: a fifth go the exact way.
        // Many of its values have exponents of three digits, which only converting tells.
        {"values of every form", maketable(60, layout::tabsandspaces, false, random), 256, 7, 2},
        {"short values", shorttable(80, random), 1024, 9, 8},
    };
    for (const plaincase& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_NO_FATAL_FAILURE(expectreference(c.table));
        int32_t n = c.table.model.n, m = n / 2;
        auto values = static_cast<uint64_t>(n) * static_cast<uint64_t>(n);
        countedread one = readcounted(c.table.text, m, {});
        ASSERT_EQ(one.failure.kind, readerror::none) << showfailure(one.failure);
        // A window takes 32 values at most, a digit and a blank each.
        EXPECT_GE(one.windows, values / 32);
        EXPECT_EQ(one.chunks, 0U);

        countedread two = readcounted(c.table.text, m, {2, c.chunksize, 4096});
        ASSERT_EQ(two.failure.kind, readerror::none) << showfailure(two.failure);
        EXPECT_EQ(two.kept.values, one.kept.values);
        // Every chunk with tokens is read as planned, none in order again;
        // those of the rows not chosen are only counted and checked.
        EXPECT_GT(two.chunks, c.table.text.size() / c.chunksize / 2);
        EXPECT_EQ(two.irregular, 0U);
        EXPECT_GE((two.counted + two.regular) * 10, two.chunks * 9) << two.counted + two.regular << " of " << two.chunks;
        EXPECT_GT(two.regular, 0U);
        // Choosing two rows, most chunks hold none of them: counted, checked, done.
        countedread few = readcounted(c.table.text, 2, {2, c.chunksize, 4096});
        ASSERT_EQ(few.failure.kind, readerror::none) << showfailure(few.failure);
        EXPECT_GE(few.counted * 10, few.chunks * 7) << few.counted << " of " << few.chunks;
        EXPECT_EQ(few.irregular, 0U);
        // Their count checked their shape, and nothing of them is read again.
        EXPECT_GE(few.unread * 10, few.counted * 9) << few.unread << " of " << few.counted;
        EXPECT_EQ(two.unread, 0U);
        // And the values of rows not kept are stepped over a window at once.
        countedread fewone = readcounted(c.table.text, 2, {});
        EXPECT_GE(fewone.skipped * 10, fewone.windows * c.skippedtenths) << fewone.skipped << " of " << fewone.windows;
        EXPECT_GE(few.skipped * 10, few.windows * c.skippedtenths) << few.skipped << " of " << few.windows;
        // Their values too are read a window at a time.
        EXPECT_GE(two.windows, values / 32);

        // Written as text, the kept values are read as their six digits, all
        // but those near ties or the limits; the values a caller takes as
        // doubles never are.
        EXPECT_EQ(two.sixdigits, 0U);
        EXPECT_EQ(one.sixdigits, 0U);
        countedtext onetext = writecounted(c.table.text, m, {});
        countedtext twotext = writecounted(c.table.text, m, {2, c.chunksize, 4096});
        ASSERT_EQ(onetext.text, expectedsub(c.table.model, m, 1));
        EXPECT_EQ(twotext.text, onetext.text);
        auto kept = static_cast<uint64_t>(m) * static_cast<uint64_t>(m);
        EXPECT_GE(twotext.sixdigits * 10, kept * c.sixdigitstenths) << twotext.sixdigits << " of " << kept;
        EXPECT_GE(onetext.sixdigits * 10, kept * c.sixdigitstenths) << onetext.sixdigits << " of " << kept;
    }
}

}  // namespace
