// The tool's reader against the reference reader: on tricky numbers, on the
// fuzz corpus, and on random texts and tables from fixed seeds.
#include "numbercases.hpp"
#include "reference.hpp"

#include <gtest/gtest.h>
#include <unistd.h>

#include <bit>
#include <cfloat>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "itemselection.hpp"
#include "support.hpp"

namespace {

namespace fs = std::filesystem;

// A file for checkrun's sub-matrix, removed at the end of the test.
struct outfile {
    tempfolder folder;
    fs::path path = folder.path / "sub.txt";
};

// The reference itself must follow the rules, or agreeing with it proves nothing.
TEST(reference, reads_numbers_by_the_rules) {
    for (const doublecase& c : doublecases()) {
        SCOPED_TRACE(c.text.substr(0, 60));
        scanneddouble result = referencedouble(c.text);
        EXPECT_EQ(result.status, c.status);
        EXPECT_EQ(result.length, c.length);
        if (c.status == numberscan::ok) {
            EXPECT_EQ(std::bit_cast<uint64_t>(result.value), std::bit_cast<uint64_t>(c.value));
        }
    }
    for (const integercase& c : integercases()) {
        SCOPED_TRACE(c.text);
        scannedinteger result = referenceinteger(c.text);
        EXPECT_EQ(result.status, c.status);
        EXPECT_EQ(result.length, c.length);
        if (c.status == numberscan::ok) {
            EXPECT_EQ(result.value, c.value);
        }
    }
}

TEST(reference, reads_tables_by_the_rules) {
    referencetable example = referenceread("3 n a b c\n10x 1 2 3\n20 y 4 5-6\n30 z 7 8 9e0 and more");
    ASSERT_EQ(example.failure.kind, readerror::none) << showfailure(example.failure);
    EXPECT_EQ(example.ids, (std::vector<int32_t>{10, 20, 30}));
    EXPECT_EQ(example.values, (std::vector<double>{1, 2, 3, 4, 5, -6, 7, 8, 9}));
    referencetable cut = referenceread("2 n a b\n1 a 1 2\n2 b 3\n");
    EXPECT_EQ(describe(cut.failure, "t"), "t: line 3: the table ends after 1 of 2 records");
    std::vector<int32_t> chosen = {0, 2};
    EXPECT_EQ(referencesubmatrix(example.ids, example.values, 3, chosen), "2\n10\t1\t3\n30\t7\t9\n");
}

// Texts where a number's end, range or rounding is easy to get wrong.
std::vector<std::string> trickynumbers() {
    const std::string nines(310, '9'), zeros(5000, '0');
    return {
        "0", "-0", "+0", "00", "-0.0e-0", "12", "+12x", "-", "+", "x", "", ".", "+.", "-.e1", ".5", "5.",
        "5.e3", "1e", "1E+", "1e-x", "1ex", "1.5.5", "1e5e5", "1e5.5", "0x1F", "0X1p3", "inf", "-inf", "nan",
        "INFINITY", "+-1", "--1", "1+1", "1e+-1", "e5", ".e5", "1e05", "1e+308", "1e308", "1e309", "-1e309",
        "1.7976931348623157e308", "1.7976931348623158e308", "1.7976931348623159e308",
        "179769313486231580793728971405303415079934132710037826936173778980444968292764750946649017977587207096"
        "330286416692887910946555547851940402630657488671505820681908902000708383676273854845817711531764475730"
        "270069855571366959622842914819860834936475292719074168444365510704342711559699508093042880177904174497"
        "791",
        "4.9e-324", "2.4703282292062328e-324", "2.4703282292062327e-324", "2.47032822920623272088e-324",
        "1e-400", "-1e-400", "2.2250738585072011e-308", "2.2250738585072012e-308", "2.2250738585072014e-308",
        "1e-9999999999999999999999", "1e+9999999999999999999999", "0e9999999999999999999", "-0e-99999",
        "0." + zeros + "1e5000", "1" + zeros + "e-5000", nines, nines.substr(0, 308), nines.substr(0, 200) + "e99",
        nines.substr(0, 201) + "e99", "9.999999999999999e307", "0.000001e314", "123456789012345678901234567890",
        "2147483647", "2147483648", "-2147483648", "-2147483649", "+2147483647", "0000000000000002147483647",
        "4294967295", "4294967296", "4294967297", "42949672960", "18446744073709551616", "-18446744073709551617",
        "99999999999999999999999", std::string("1\0002", 3), "1\xff", "1 2", "1\t", "7\r\n",
    };
}

TEST(reference, scanners_agree_on_tricky_numbers) {
    for (const std::string& text : trickynumbers()) EXPECT_EQ(checknumbers(text), "");
}

TEST(reference, scanners_agree_on_random_texts) {
    using namespace std::string_literals;
    std::mt19937 random(20240607);
    const std::string alphabet = "0123456789000011119+-.eE ex\t\0"s;
    const std::vector<std::string> pieces = {"e308", "e-308", "e-324", "e-400", "e+999", "1797693134862315",
                                             std::string(330, '9'), std::string(330, '0'), ".", "-"};
    for (int k = 0; k < 20000; ++k) {
        std::string text;
        auto length = random() % 24;
        for (std::size_t j = 0; j < length; ++j) {
            if (random() % 8 == 0)
                text += pieces[random() % pieces.size()];
            else
                text += alphabet[random() % alphabet.size()];
        }
        for (std::size_t at = 0; at < text.size(); ++at)
            ASSERT_EQ(checknumbers(std::string_view(text).substr(at)), "") << "text " << k;
    }
}

// Every corpus file, and so every fault the fuzzer found, is rerun here too.
TEST(reference, runs_agree_on_the_fuzz_corpus) {
    outfile out;
    int files = 0;
    for (const fs::directory_entry& entry : fs::directory_iterator(SUBMATRIX_FUZZ_CORPUS)) {
        SCOPED_TRACE(entry.path().filename().string());
        fuzzinput input = decodefuzzinput(slurpfile(entry.path()));
        EXPECT_EQ(checkrun(input.table, input.count, input.seed, out.path.string()), "");
        ++files;
    }
    EXPECT_GE(files, 12);
}

// The failure of reading `table` with these settings, keeping `count` items chosen with `seed`.
std::string readfailurewith(const std::string& table, int32_t count, int32_t seed, const readsettings& settings) {
    matrixinput input;
    openmemory(std::span<const char>(table.data(), table.size()), input);
    int32_t n = 0;
    keptmatrix sub;
    readfailure failure = readtableheader(input, n);
    if (failure.kind == readerror::none) failure = readkept(input, n, chooseitems(n, count, seed), sub, settings);
    closeinput(input);
    return describe(failure, "table");
}

// A value of more integer digits than any finite double has, in a field that
// is not kept, wherever blocks and chunks cut the table around it: the block
// scan cannot tell its range from its shape and must hand it on to be
// converted. Besides the checks' usual settings, whose blocks are shorter
// than the value (so the reader reads on past it), blocks that hold it whole.
TEST(reference, runs_refuse_an_unkept_value_beyond_the_doubles_wherever_it_lies) {
    const int32_t n = 12, record = 5, column = 7;
    const std::string huge = std::string(400, '1') + ".5";
    std::vector<std::string> lines{std::to_string(n) + " n"};
    for (int32_t label = 0; label < n; ++label) lines[0] += " c";
    for (int32_t row = 0; row < n; ++row) {
        std::string line = std::to_string(row + 1) + " r";
        for (int32_t j = 0; j < n; ++j) line += row == record && j == column ? " " + huge : " 0." + std::to_string(j);
        lines.push_back(line);
    }
    int32_t seed = 1;
    while (chooseitems(n, 1, seed)[0] == record || chooseitems(n, 1, seed)[0] == column) ++seed;
    const std::vector<readsettings> holding = {{2, 16, 1024}, {4, 100, 700}, {3, 1, 512}};
    outfile out;
    // Spaces before the value's line move it past every offset in a chunk,
    // then in longer steps through a block; none of the items is kept, or one.
    for (std::size_t shift = 0; shift < 520; shift += shift < 64 ? 1 : 11) {
        auto count = static_cast<int32_t>(shift % 2);
        std::string text;
        for (std::size_t k = 0; k < lines.size(); ++k)
            text += (k == static_cast<std::size_t>(record) + 1 ? std::string(shift, ' ') : "") + lines[k] + "\n";
        std::string refused = "table: line " + std::to_string(record + 2) +
                              ": the value is beyond the finite doubles, found '" + std::string(40, '1') + "'";
        SCOPED_TRACE(testing::Message() << "shift " << shift << " count " << count);
        ASSERT_EQ(describe(referenceread(text).failure, "table"), refused);
        ASSERT_EQ(checkrun(text, count, seed, out.path.string()), "");
        for (const readsettings& settings : holding)
            ASSERT_EQ(readfailurewith(text, count, seed, settings), refused) << showsettings(settings);
    }
}

// Edits `text` in `edits` places: a byte of a number, white space, a letter
// or a NUL put in, taken out or put in place of another.
void editrandomly(std::string& text, std::size_t edits, std::mt19937& random) {
    using namespace std::string_literals;
    const std::string inserts = "0123456789+-.eE \n\r\txa\0"s;
    for (; edits > 0; --edits) {
        std::size_t at = random() % (text.size() + 1);
        switch (random() % 3) {
            case 0: text.insert(at, 1, inserts[random() % inserts.size()]); break;
            case 1:
                if (at < text.size()) text.erase(at, 1);
                break;
            default:
                if (at < text.size()) text[at] = inserts[random() % inserts.size()];
                break;
        }
    }
}

// Small random edits of sound tables: a digit or sign more or less, a space
// gone, a line end in a new place. Most break the table somewhere new.
TEST(reference, runs_agree_on_edited_tables) {
    const std::vector<std::string> tables = {
        "3   name   alpha  beta   gamma\n10  alpha  0      0.5    0.25\n20  beta   0.5    0      0.125\n"
        "30  gamma  0.25   0.125  0\n",
        "2 n a b\r\n-7x 1e3-2.5\r\n+8 y .5 5.\r\n",
        "1\nn\na\n2147483647\nz\n1.7976931348623157e308\n",
        "4 n a b c d\n1 a 1 2 3 4\n2 b 5 6 7 8\n3 c 9 1e-400 -0 4.9e-324\n4 d 0x1 2 3 4\n",
    };
    std::mt19937 random(77);
    outfile out;
    for (int k = 0; k < 4000; ++k) {
        std::string text = tables[static_cast<std::size_t>(k) % tables.size()];
        editrandomly(text, 1 + random() % 3, random);
        auto count = static_cast<int32_t>(random() % 6);
        auto seed = static_cast<int32_t>(random());
        ASSERT_EQ(checkrun(text, count, seed, out.path.string()), "") << "table " << k;
    }
}

// A table that keeps few rows has most chunks only counted, their shape
// checked by the count, and read no further: edited anywhere, its runs still
// agree with the reference and with each other, values, failures and lines.
TEST(reference, runs_agree_on_edited_tables_that_keep_few) {
    const int32_t n = 40;
    std::mt19937 random(78);
    const std::vector<std::string> values = {"0", "-2.61", "0.10643016447191778", "7.12752e-04", "85.7657", "1e5",
                                             "-0", "4.9e-324", "1.5E+300", "6.", ".5", "12345678901234567890"};
    std::string base = std::to_string(n) + " name";
    for (int32_t column = 0; column < n; ++column) base += " item" + std::to_string(column);
    base += "\n";
    for (int32_t record = 0; record < n; ++record) {
        base += std::to_string(record * 3 - 20) + "\titem" + std::to_string(record);
        for (int32_t column = 0; column < n; ++column) base += "\t" + values[random() % values.size()];
        base += "\n";
    }
    outfile out;
    for (int k = 0; k < 600; ++k) {
        std::string text = base;
        editrandomly(text, k % 10 == 0 ? 0 : 1 + random() % 3, random);
        auto count = static_cast<int32_t>(1 + random() % 5);
        ASSERT_EQ(checkrun(text, count, static_cast<int32_t>(random()), out.path.string()), "") << "table " << k;
    }
}

}  // namespace
