/*
 * Tests the table reader and the sub-matrix writer from bytes to values and back. A text goes
 * through readtable, which reads the header first because the records need its item count, and
 * comes out as a readresult with a failure or the kept matrix. Small tables are held against
 * written-out expectations under one thread and several; large ones mostly take the one-threaded
 * read from memory as the truth for files and streams. The counters in fastcount are shared, so
 * tests that look at them reset them just before the read.
 */
#include "keptsink.hpp"
#include "common/fastcounts.hpp"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <numeric>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "itemselection.hpp"
#include "reference.hpp"
#include "support.hpp"

namespace {

// `sub` counts only while failure.kind is none: after a bad header it is still empty, and after a
// bad record it has its full size but may be partly filled.
struct readresult {
    readfailure failure;
    keptmatrix sub;
};

// Reads a whole table, keeping the chosen items (every item when `chosen` is empty).
readresult readtable(matrixinput& input, std::vector<int32_t> chosen = {}, bool all = true,
                     const readsettings& settings = {}) {
    readresult result;
    int32_t n = 0;
    result.failure = readtableheader(input, n);
    if (result.failure.kind != readerror::none) return result;
    // `all` decides, not whether `chosen` is empty. When set, the list becomes 0 to n - 1, which
    // can be built only now that the header has given n. When clear, the list is used as passed,
    // so an empty one keeps nothing while the records are still read and checked.
    if (all) {
        chosen.resize(static_cast<std::size_t>(n));
        std::iota(chosen.begin(), chosen.end(), 0);
    }
    result.failure = readkept(input, n, chosen, result.sub, settings);
    return result;
}

// The input is given a span over `text`, which the caller keeps alive through the call; the result
// owns its vectors and stays valid after closeinput. With `keepall` false the choice is empty, so
// values are checked but not kept.
readresult readtext(const std::string& text, bool keepall = true, const readsettings& settings = {}) {
    matrixinput input;
    openmemory(std::span<const char>(text.data(), text.size()), input);
    readresult result = readtable(input, {}, keepall, settings);
    closeinput(input);
    return result;
}

std::vector<double> valuesof(const keptmatrix& sub) { return sub.values; }

// One thread, then the tiny blocks and chunks of several.
std::vector<readsettings> everysetting() {
    std::vector<readsettings> settings = {readsettings{}};
    // The range insert needs both calls of parallelsettings() to give the same container, or the
    // two iterators would not form a range.
    settings.insert(settings.end(), parallelsettings().begin(), parallelsettings().end());
    return settings;
}

// ---- tables that read -----------------------------------------------------

struct goodcase {
    const char* name;
    std::string text;
    std::vector<int32_t> ids;
    std::vector<double> values;
};

const std::vector<double> examplevalues = {0, 0.5, 0.25, 0.5, 0, 0.125, 0.25, 0.125, 0};

std::vector<goodcase> goodcases() {
    using namespace std::string_literals;
    // A number ends at the first character that cannot continue it, and the next read starts right
    // there: `0.5-1` gives 0.5 and then -1, `10x 4` gives identifier 10, name x and value 4, and
    // `0x1F 3` gives identifier 0, name x1F and value 3. The text with a NUL inside needs the s
    // suffix, because a plain literal turned into a string would stop at that NUL.
    return {
        {"example", exampletable, {10, 20, 30}, examplevalues},
        {"all_on_one_line", "3 name alpha beta gamma 10 alpha 0 0.5 0.25 20 beta 0.5 0 0.125 30 gamma 0.25 0.125 0",
         {10, 20, 30}, examplevalues},
        {"one_field_per_line",
         "3\nname\nalpha\nbeta\ngamma\n10\nalpha\n0\n0.5\n0.25\n20\nbeta\n0.5\n0\n0.125\n30\ngamma\n0.25\n0.125\n0\n",
         {10, 20, 30}, examplevalues},
        {"crlf_tabs_vt_ff",
         "3\r\nname\talpha\vbeta\fgamma\r\n10 alpha 0 0.5 0.25\r\n20 beta 0.5 0 0.125\r\n30 gamma 0.25 0.125 0\r\n",
         {10, 20, 30}, examplevalues},
        {"one_item", "1 name a\n-7 a 2.5\n", {-7}, {2.5}},
        {"no_items", "0 name", {}, {}},
        {"count_glued_to_first_label", "3x alpha beta gamma\n1 a 1 2 3\n2 b 4 5 6\n3 c 7 8 9\n", {1, 2, 3},
         {1, 2, 3, 4, 5, 6, 7, 8, 9}},
        {"identifier_glued_to_name", "1 name a\n10x 4\n", {10}, {4}},
        {"glued_values_split_at_sign", "2 name a b\n1 a 0.5-1\n2 b +2-.5\n", {1, 2}, {0.5, -1, 2, -0.5}},
        {"points_and_exponents", "2 n a b\n1 a .5 5.\n2 b 1.e2 -2E-1\n", {1, 2}, {0.5, 5, 100, -0.2}},
        {"leading_zeros_are_decimal", "1 n a\n0000000000000000000000010 a 010\n", {10}, {10}},
        {"identifier_limits", "2 n a b\n2147483647 a 1 2\n-2147483648 b 3 4\n", {2147483647, -2147483648},
         {1, 2, 3, 4}},
        {"hex_reads_its_zero_then_the_x_as_a_name", "1 n a\n0x1F 3\n", {0}, {3}},
        {"tiny_values_read_as_the_nearest_double", "2 n a b\n1 a 1e-400 -1e-400\n2 b 1e-310 4.9e-324\n", {1, 2},
         {0.0, -0.0, 1e-310, 4.9e-324}},
        {"largest_finite", "1 n a\n1 a 1.7976931348623157e308\n", {1}, {1.7976931348623157e308}},
        {"nul_and_invalid_utf8_in_names", "2 n\xff a\0b b\n1 \xc3(\0x 1 2\n2 \x80 3 4\n"s, {1, 2}, {1, 2, 3, 4}},
        {"rest_of_last_field_is_not_read", "1 n a\n1 a 0.25abc", {1}, {0.25}},
        {"whatever_follows_the_last_record_is_not_read", "1 n a\n1 a 2\n@@ garbage 1e999", {1}, {2}},
        {"long_digit_runs", "1 n a\n1 a 0." + std::string(5000, '0') + "1e5000\n", {1}, {1e-1}},
    };
}

TEST(reader, reads_tables_as_the_rules_say) {
    for (const goodcase& c : goodcases()) {
      for (const readsettings& settings : everysetting()) {
        SCOPED_TRACE(std::string(c.name) + ", " + showsettings(settings));
        // Values that are not kept are checked another way than kept ones.
        EXPECT_EQ(readtext(c.text, false, settings).failure.kind, readerror::none);
        readresult result = readtext(c.text, true, settings);
        ASSERT_EQ(result.failure.kind, readerror::none) << describe(result.failure, "t");
        EXPECT_EQ(result.sub.ids, c.ids);
        std::vector<double> values = valuesof(result.sub);
        ASSERT_EQ(values.size(), c.values.size());
        for (std::size_t k = 0; k < values.size(); ++k) {
            EXPECT_EQ(values[k], c.values[k]) << "value " << k;
            // -0.0 == 0.0 holds, so equality alone would let a lost sign through; -1e-400 has to
            // come out as -0.0.
            EXPECT_EQ(std::signbit(values[k]), std::signbit(c.values[k])) << "value " << k;
        }
      }
    }
}

// ---- tables that fail -------------------------------------------------------

struct badcase {
    const char* name;
    std::string text;
    std::string message;  // what describe() says after "t: "
};

std::vector<badcase> badcases() {
    using namespace std::string_literals;
    const std::string head = "2 n a b\n";
    // A header needs one label more than its count, so count 4 with labels a, b and c has 3 of 5.
    // An input that ends early is reported at the line of its last field, not after the trailing
    // line feed. The found text is cut to 40 characters of the input before it is escaped: \x01
    // and \xE9 count one each, which leaves room for 38 of the 50 z's.
    return {
        {"empty", "", "line 1: expected the item count, found the end of the input"},
        {"only_space", " \n\n\t", "line 1: expected the item count, found the end of the input"},
        {"count_not_a_number", "abc d", "line 1: expected the item count, found 'abc'"},
        {"count_negative", "-2 a b", "line 1: the item count must not be negative, found '-2'"},
        {"count_out_of_range", "2147483648 a", "line 1: the item count is beyond the signed 32-bit range, found '2147483648'"},
        {"zero_without_its_label", "0", "line 1: the header ends after 0 of 1 labels"},
        {"short_header", "4 a b\nc", "line 2: the header ends after 3 of 5 labels"},
        {"header_claims_far_more_than_the_input_holds", "2000000000 n a b\n1 a 1 2 3",
         "line 2: the header ends after 8 of 2000000001 labels"},
        {"short_table", head + "1 a 1 2\n", "line 2: the table ends after 1 of 2 records"},
        {"ends_after_a_name", head + "1 a 1 2\n2 b", "line 3: the table ends after 1 of 2 records"},
        {"ends_among_values", head + "1 a 1 2\n2 b 3\n", "line 3: the table ends after 1 of 2 records"},
        {"header_one_label_short", "2 a b\n1 a 1 2\n2 b 3 4\n", "line 2: expected an integer identifier, found 'a'"},
        {"identifier_not_a_number", head + "x a 1 2\n", "line 2: expected an integer identifier, found 'x'"},
        {"identifier_out_of_range", head + "1 a 1 2\n\n-2147483649 b 3 4\n",
         "line 4: the identifier is beyond the signed 32-bit range, found '-2147483649'"},
        {"value_not_a_number", head + "1 a 1 abc\n", "line 2: expected a number, found 'abc'"},
        {"exponent_without_digits", head + "1 a 1e 2\n", "line 2: expected a number, found '1e'"},
        {"exponent_sign_without_digits", head + "1 a 1e+ 2\n", "line 2: expected a number, found '1e+'"},
        {"e_after_digits_starts_an_exponent", head + "1 a 1ex 2\n", "line 2: expected a number, found '1ex'"},
        {"lone_sign", head + "1 a - 2\n", "line 2: expected a number, found '-'"},
        {"exponent_mark_first", head + "1 a 1 2\n2 b 3 e5\n", "line 3: expected a number, found 'e5'"},
        {"exponent_mark_first_where_a_window_starts", head + "1 a 1 2\n2 b e5 4\n",
         "line 3: expected a number, found 'e5'"},
        {"exponent_mark_after_a_lone_point", head + "1 a .e5 2\n", "line 2: expected a number, found '.e5'"},
        {"three_hundred_twenty_digits", head + "1 a 1 2\n2 b " + std::string(320, '9') + " 4\n",
         "line 3: the value is beyond the finite doubles, found '" + std::string(40, '9') + "'"},
        {"lone_point", head + "1 a 1 .\n", "line 2: expected a number, found '.'"},
        {"infinity", head + "1 a inf 2\n", "line 2: expected a number, found 'inf'"},
        {"nan", head + "1 a 1 2\n2 b NaN 2\n", "line 3: expected a number, found 'NaN'"},
        {"beyond_the_finite_doubles", head + "1 a 1e400 2\n",
         "line 2: the value is beyond the finite doubles, found '1e400'"},
        {"negative_beyond_the_finite_doubles", head + "1 a 1 -1" + std::string(400, '0') + "\n",
         "line 2: the value is beyond the finite doubles, found '-1" + std::string(38, '0') + "'"},
        {"hex_value_leaves_x_for_the_next_read", head + "1 a 0x1F 2\n", "line 2: expected a number, found 'x1F'"},
        {"glued_text_is_the_next_read", head + "1 a 0.5abc 2\n", "line 2: expected a number, found 'abc'"},
        {"found_is_escaped_and_cut", head + "1 a 1 \x01\xe9" + std::string(50, 'z') + "\n",
         "line 2: expected a number, found '\\x01\\xE9" + std::string(38, 'z') + "'"},
        {"crlf_counts_one_line_each", "2 n a b\r\n1 a 1 2\r\n2 b 3 x\r\n", "line 3: expected a number, found 'x'"},
    };
}

TEST(reader, refuses_bad_tables_naming_line_and_field) {
    for (const badcase& c : badcases()) {
        for (const readsettings& settings : everysetting()) {
            SCOPED_TRACE(std::string(c.name) + ", " + showsettings(settings));
            for (bool keepall : {true, false}) {
                readresult result = readtext(c.text, keepall, settings);
                ASSERT_NE(result.failure.kind, readerror::none);
                EXPECT_EQ(describe(result.failure, "t"), "t: " + c.message);
            }
        }
    }
}

TEST(reader, reads_only_the_chosen_rows_and_columns) {
    matrixinput input;
    openmemory(std::span<const char>(exampletable.data(), exampletable.size()), input);
    // One list picks both rows and columns: the first and last rows, 0 0.5 0.25 and 0.25 0.125 0,
    // are cut to columns 0 and 2, which leaves 0 0.25 and 0.25 0.
    readresult result = readtable(input, {0, 2}, false);
    ASSERT_EQ(result.failure.kind, readerror::none);
    EXPECT_EQ(result.sub.ids, (std::vector<int32_t>{10, 30}));
    EXPECT_EQ(valuesof(result.sub), (std::vector<double>{0, 0.25, 0.25, 0}));
    closeinput(input);
}

TEST(reader, checks_values_it_does_not_keep) {
    const std::string text = "2 n a b\n1 a 1 1e400\n2 b 3 4\n";
    matrixinput input;
    openmemory(std::span<const char>(text.data(), text.size()), input);
    // Only item 0 is chosen, so 1e400 stands in a kept row but in the dropped column 1. It fails
    // the read all the same.
    readresult result = readtable(input, {0}, false);
    EXPECT_EQ(describe(result.failure, "t"), "t: line 2: the value is beyond the finite doubles, found '1e400'");
    closeinput(input);
}

// ---- files and pipes --------------------------------------------------------

// A file of its own in a temporary folder, removed at the end of its scope.
struct tempfile {
    // Declared before `path`, whose initializer uses it: members are built in declaration order,
    // so the folder exists by the time the constructor body writes the file.
    tempfolder folder;
    std::filesystem::path path = folder.path / "file";
    explicit tempfile(const std::string& contents) { putfile(path, contents); }
};

// A table of many blocks with numbers of every length, so fields straddle
// block boundaries everywhere.
std::string largetable(int32_t n) {
    std::mt19937 random(12345);
    std::string text = std::to_string(n) + " name";
    for (int32_t j = 0; j < n; ++j) text += " c" + std::to_string(j);
    text += "\n";
    for (int32_t i = 0; i < n; ++i) {
        // Identifiers run from -100 in steps of 7, so both signs occur; row 260 has 260 * 7 - 100
        // = 1720.
        text += std::to_string(i * 7 - 100) + " item" + std::to_string(i);
        for (int32_t j = 0; j < n; ++j) {
            std::uniform_real_distribution<double> value(-1e6, 1e6);
            char field[64];
            // The first value follows its name after one space, so tests can find a row by its name.
            const char* separator = j == 0 || random() % 2 ? " " : "\t";
            // %.17g writes enough digits to give back the exact double and %.3e only a few, so
            // fields differ in length. The longest, such as -1.2345678901234567e-05 after its
            // separator, takes about 24 of the 64 bytes.
            std::snprintf(field, sizeof field, random() % 2 ? "%s%.17g" : "%s%.3e", separator, value(random));
            text += field;
        }
        text += i % 3 ? "\n" : "\r\n";
    }
    return text;
}

TEST(reader, file_in_blocks_reads_as_the_same_bytes_in_memory) {
    std::string text = largetable(300);  // about 1.5 MB: several blocks
    // A digit run longer than a block, and a name of 3 MB.
    text += "\n";
    // The spaces round the name keep item5 from matching item50. The added value has its 1 at
    // decimal place 600001, and the exponent of 600000 brings it back to 0.1.
    text.insert(text.find(" item5 ") + 7, "0." + std::string(600000, '0') + "1e600000 ");
    text.replace(text.find(" item7 "), 7, " " + std::string(3 << 20, 'w') + " ");
    // Row 5 now has one value more than it should; drop its last one.
    std::size_t row5end = text.find('\n', text.find(" item5 "));
    std::size_t lastvalue = text.find_last_of(" \t", row5end - 1);
    // Row 5 is not one of the rows that end in a carriage return (5 % 3 is 2), so the line feed
    // directly follows its last value. Erasing from the separator before that value up to the line
    // feed leaves 300 values again.
    text.erase(lastvalue, row5end - lastvalue);

    readresult frommemory = readtext(text);
    ASSERT_EQ(frommemory.failure.kind, readerror::none) << describe(frommemory.failure, "memory");
    tempfile file(text);
    // Blocks of the production sizes, and tiny ones that the long fields outgrow.
    for (const readsettings& settings :
         {readsettings{}, readsettings{3, 4096, 0}, readsettings{8, 65536, 0}, readsettings{2, 64, 1000}}) {
        SCOPED_TRACE(showsettings(settings));
        matrixinput input;
        ASSERT_EQ(openinput(file.path.string(), input).kind, readerror::none);
        readresult fromfile = readtable(input, {}, true, settings);
        closeinput(input);
        ASSERT_EQ(fromfile.failure.kind, readerror::none) << describe(fromfile.failure, "file");
        EXPECT_EQ(fromfile.sub.ids, frommemory.sub.ids);
        EXPECT_EQ(valuesof(fromfile.sub), valuesof(frommemory.sub));
        // Row 5 begins at index 5 * 300, where the inserted value must read as 0.1. Memory and
        // file agreeing would not show this, as both could be wrong alike.
        EXPECT_EQ(valuesof(fromfile.sub)[5 * 300], 0.1);
    }
}

// Several threads read a file's blocks in slices, each to where its bytes
// keep their offsets in a page, as copies from the page cache are fastest
// so; nearly every slice of a table of plain fields.
TEST(reader, a_file_is_read_in_slices_that_keep_their_place_in_a_page) {
    std::string text = largetable(300);
    tempfile file(text);
    for (const readsettings& settings : {readsettings{3, 4096, 0}, readsettings{8, 65536, 0}}) {
        SCOPED_TRACE(showsettings(settings));
        matrixinput input;
        ASSERT_EQ(openinput(file.path.string(), input).kind, readerror::none);
        resetfastcounts();
        readresult fromfile = readtable(input, {}, true, settings);
        closeinput(input);
        // The bound below asks for nine tenths of the whole chunks past the cursor's own part.
        // With a text of 1,500,000 bytes and chunks of 4096 that is 302 chunks, so at least 272
        // aligned slices.
        ASSERT_EQ(fromfile.failure.kind, readerror::none) << describe(fromfile.failure, "file");
        // The cursor reads the first 256 KB itself, with the header.
        EXPECT_GE(fastcount.aligned.load() * 10, (text.size() - (256 << 10)) / settings.chunksize * 9);
    }
}

// Faults in blocks that are converted while the next one is scanned, after
// the cursor has moved on to another buffer, or at once, after a number read
// in pieces, read as with one thread.
TEST(reader, late_faults_in_a_file_read_as_in_memory) {
    const std::string table = largetable(300);  // about 1.5 MB: several blocks
    // The first value of the row named `name` replaced by `value`.
    auto withvalue = [](std::string text, const std::string& name, const std::string& value) {
        // `at` skips the name and the space on each side of it, which puts it on the first value.
        // `text` is a copy, so `table` stays unchanged and calls can be nested to plant two
        // changes.
        std::size_t at = text.find(" " + name + " ") + name.size() + 2;
        return text.replace(at, text.find_first_of(" \t\r\n", at) - at, value);
    };
    std::string identifier = table;
    // Row 260 carries identifier 1720. The search begins at the line feed before it and the + 1
    // steps over that, so the 4 characters replaced are its digits.
    identifier.replace(table.find("\n" + std::to_string(260 * 7 - 100) + " ") + 1, 4, "99999999999");
    // In the third table the fault in row 120 has to be reported, not the one in row 280, even if
    // a later block is converted first. The last table has a sound but very long number in row 5,
    // equal to 0.1, so the fault in row 250 comes after a number read in pieces.
    const std::string cases[] = {
        withvalue(table, "item250", "1e999"),
        identifier,
        withvalue(withvalue(table, "item280", "-1e999"), "item120", "2e400"),
        withvalue(withvalue(table, "item250", "1e999"), "item5", "0." + std::string(600000, '0') + "1e600000"),
    };
    for (const std::string& text : cases) {
        std::string expected = describe(readtext(text).failure, "t");
        // Each table must already fail in memory for a number beyond its range; two equal messages
        // about some other fault, or about none, would prove nothing here.
        ASSERT_NE(expected.find("beyond"), std::string::npos) << expected;
        tempfile file(text);
        for (const readsettings& settings : {readsettings{3, 4096, 0}, readsettings{8, 65536, 0},
                                             readsettings{2, 64, 1000}, readsettings{8}}) {
            SCOPED_TRACE(showsettings(settings));
            matrixinput input;
            ASSERT_EQ(openinput(file.path.string(), input).kind, readerror::none);
            readresult result = readtable(input, {}, true, settings);
            closeinput(input);
            EXPECT_EQ(describe(result.failure, "t"), expected);
        }
    }
}

// A run that keeps few rows reads a file as a stream of chunks, each read
// and counted by one thread at once: what it keeps, and where it fails, is
// what the table in memory gives one thread, wherever the stream has to stop
// and the blocks read on (a name longer than a chunk's look ahead, a glued
// field, a fault, the table's end, more rows than it may hold) and wherever
// it starts again.
TEST(reader, a_file_that_keeps_few_rows_reads_as_a_stream_as_in_memory) {
    const std::string table = largetable(300);
    // The fields of the record named `name` from its first value on, the
    // first `count` of them replaced by `values`.
    auto withvalues = [](std::string text, const std::string& name, std::size_t count, const std::string& values) {
        std::size_t at = text.find(" " + name + " ") + name.size() + 2;
        std::size_t end = at;
        // Each step moves `end` to the separator after one more value, and end + 1 steps over the
        // separator it stood on. In row 120 two values give way to `0.5-1`, which reads as two, so
        // the row keeps its 300 values.
        for (std::size_t k = 0; k < count; ++k) end = text.find_first_of(" \t\n", end + 1);
        return text.replace(at, end - at, values);
    };
    std::string blanklines;
    for (char c : table) blanklines += c == '\n' ? std::string(1000, '\n') : std::string(1, c);
    struct streamcase {
        const char* name;
        std::string text;
        std::string trouble;  // where the stream stops, if before the end
    };
    // `trouble` is looked up with find, so it has to be text that first occurs at the planted
    // spot. The long value has its 1 at decimal place 5001 and an exponent of 600000, which makes
    // it 1e594999, though its leading zeros give no hint of that.
    const streamcase cases[] = {
        {"sound", table, ""},
        {"a long name", std::string(table).replace(table.find(" item150 "), 9, " " + std::string(10000, 'n') + " "),
         "nnnn"},
        {"glued values", withvalues(table, "item120", 2, "0.5-1"), "0.5-1"},
        {"a fault late", withvalues(table, "item250", 1, "1e999"), "1e999"},
        // A value longer than the look ahead, which only its end shows beyond the doubles.
        {"a long value", withvalues(table, "item200", 1, "0." + std::string(5000, '0') + "1e600000"), "0.00000"},
        {"a fault early", withvalues(table, "item2", 1, "x"), " x "},
        {"cut short", table.substr(0, table.size() * 2 / 3), ""},
        {"more than the table", table + "1 x\n", ""},
        // Chunks that start among line feeds, before their first token.
        {"blank lines", withvalues(blanklines, "item250", 1, "1e999"), "1e999"},
    };
    for (const streamcase& c : cases) {
        SCOPED_TRACE(c.name);
        tempfile file(c.text);
        for (int32_t count : {3, 30}) {
            SCOPED_TRACE(count);
            // The same list goes to the read from memory and to the reads from the file, so their
            // results can be compared entry by entry.
            std::vector<int32_t> chosen = chooseitems(300, count, 7);
            matrixinput memory;
            openmemory(std::span<const char>(c.text.data(), c.text.size()), memory);
            readresult expected = readtable(memory, chosen, false);
            closeinput(memory);
            for (const readsettings& settings :
                 {readsettings{2, 4096, 0}, readsettings{3, 1000, 0, 2}, readsettings{8, 65536, 0}}) {
                SCOPED_TRACE(showsettings(settings));
                matrixinput input;
                ASSERT_EQ(openinput(file.path.string(), input).kind, readerror::none);
                resetfastcounts();
                readresult fromfile = readtable(input, chosen, false, settings);
                closeinput(input);
                EXPECT_EQ(describe(fromfile.failure, "t"), describe(expected.failure, "t"));
                // After a failure, what was kept may depend on how far the threads had come, so
                // then only the messages are compared.
                if (expected.failure.kind == readerror::none) {
                    EXPECT_EQ(fromfile.sub.ids, expected.sub.ids);
                    EXPECT_EQ(valuesof(fromfile.sub), valuesof(expected.sub));
                }
                // Every chunk before the trouble is read as a stream, but
                // those about the rows the stream may not hold.
                std::size_t before = c.trouble.empty() ? c.text.size() : c.text.find(c.trouble);
                // Nine tenths of the bytes before the trouble must have been streamed, with three
                // chunks to spare. For 1,000,000 bytes and chunks of 4096, (streamed + 3) * 40960
                // >= 9,000,000 asks for at least 217 chunks. With `streamrows` set, only the share
                // of seven tenths below applies.
                if (settings.streamrows == 0) {
                    EXPECT_GE((fastcount.streamed.load() + 3) * settings.chunksize * 10, before * 9);
                }
                EXPECT_GE((fastcount.streamed.load() + 3) * settings.chunksize * 10, before * 7);
            }
        }
    }
}

TEST(reader, pipe_that_delivers_one_byte_at_a_time) {
  for (const readsettings& settings : {readsettings{}, readsettings{3, 64, 500}}) {
    SCOPED_TRACE(showsettings(settings));
    const std::string text = largetable(12) + "\n";
    int ends[2];
    ASSERT_EQ(pipe(ends), 0);
    // The writer runs beside the reader, so a read can find only part of a field in the pipe. It
    // closes its end when done, which lets the reader see the end of the input instead of waiting
    // for more.
    std::thread writer([&] {
        for (char c : text)
            if (write(ends[1], &c, 1) != 1) break;
        close(ends[1]);
    });
    matrixinput input;
    ASSERT_EQ(openinput("/dev/fd/" + std::to_string(ends[0]), input).kind, readerror::none);
    readresult frompipe = readtable(input, {}, true, settings);
    closeinput(input);
    // The read end is closed only after the writer is done: writing to a pipe that nobody has open
    // for reading raises SIGPIPE, which would end the test program.
    writer.join();
    close(ends[0]);
    readresult frommemory = readtext(text);
    ASSERT_EQ(frompipe.failure.kind, readerror::none) << describe(frompipe.failure, "pipe");
    EXPECT_EQ(frompipe.sub.ids, frommemory.sub.ids);
    EXPECT_EQ(valuesof(frompipe.sub), valuesof(frommemory.sub));
  }
}

TEST(reader, line_numbers_count_across_blocks) {
    std::string text = "1 n a\n" + std::string(700000, '\n') + "1 a zz\n";
    tempfile file(text);
    for (const readsettings& settings : {readsettings{}, readsettings{3, 1000, 0}, readsettings{8, 65536, 0}}) {
        SCOPED_TRACE(showsettings(settings));
        matrixinput input;
        ASSERT_EQ(openinput(file.path.string(), input).kind, readerror::none);
        readresult result = readtable(input, {}, true, settings);
        closeinput(input);
        EXPECT_EQ(describe(result.failure, "t"), "t: line 700002: expected a number, found 'zz'");
    }
}

TEST(reader, unreadable_inputs_name_the_system_error) {
    matrixinput input;
    readfailure missing = openinput("/nonexistent/table.txt", input);
    closeinput(input);
    EXPECT_EQ(describe(missing, "/nonexistent/table.txt"),
              "cannot read input file '/nonexistent/table.txt': No such file or directory");
    // On Linux a directory can be opened for reading, so this refusal has to come from more than a
    // failed open.
    readfailure directory = openinput("/", input);
    closeinput(input);
    EXPECT_EQ(describe(directory, "/"), "cannot read input file '/': Is a directory");
}

// ---- writing ----------------------------------------------------------------

TEST(writer, writes_the_example_sub_matrix) {
    matrixinput input;
    openmemory(std::span<const char>(exampletable.data(), exampletable.size()), input);
    readresult result = readtable(input, {0, 2}, false);
    closeinput(input);
    tempfile out("");
    ASSERT_EQ(writekept(out.path.string(), result.sub), 0);
    EXPECT_EQ(slurpfile(out.path), "2\n10\t0\t0.25\n30\t0.25\t0\n");
}

TEST(writer, empty_choice_is_one_line) {
    keptmatrix sub;
    // The old contents are longer than the two bytes that replace them, so leftovers would show if
    // the file were not replaced whole.
    tempfile out("old contents");
    ASSERT_EQ(writekept(out.path.string(), sub), 0);
    EXPECT_EQ(slurpfile(out.path), "0\n");
}

TEST(writer, reports_what_the_system_refuses) {
    keptmatrix sub;
    // /dev/full can be opened but refuses each write with ENOSPC. Even an empty matrix has the
    // line `0` to write, so the error comes up at a write and has to reach the return value. The
    // other two paths are refused for a missing folder and for being a directory.
    EXPECT_EQ(writekept("/dev/full", sub), ENOSPC);
    EXPECT_EQ(writekept("/nonexistent/out.txt", sub), ENOENT);
    EXPECT_EQ(writekept("/", sub), EISDIR);
}

}  // namespace
