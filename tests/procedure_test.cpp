// End-to-end runs of the built tool in a temporary folder.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <pty.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>
#include <zlib.h>

#include "itemselection.hpp"
#include "packing.hpp"
#include "toolrun.hpp"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace {

namespace fs = std::filesystem;

const std::string missingnames = "ERROR: no input or output file\n";
const std::string versionline = "submatrix " SUBMATRIX_VERSION "\n";

class tool : public testing::Test {
protected:
    tempfolder folder;
    const fs::path& dir = folder.path;

    fs::path file(const std::string& name) const { return dir / name; }
    std::string path(const std::string& name) const { return file(name).string(); }

    void put(const std::string& name, const std::string& contents) const { putfile(file(name), contents); }

    // Writes a gzip file with one member per piece, compressed at `level` ("0" to "9", "" for zlib's default).
    void putgzip(const std::string& name, const std::vector<std::string>& members,
                 const std::string& level = "") const {
        fs::remove(file(name));
        // Appending starts a new member, as `cat a.gz b.gz` does.
        std::string mode = "ab";
        mode += level;
        for (const std::string& member : members) {
            gzFile gz = gzopen(path(name).c_str(), mode.c_str());
            ASSERT_NE(gz, nullptr);
            ASSERT_EQ(gzwrite(gz, member.data(), static_cast<unsigned>(member.size())),
                      static_cast<int>(member.size()));
            ASSERT_EQ(gzclose(gz), Z_OK);
        }
    }

    // Runs the tool with its standard error on a new pseudo-terminal and
    // returns in `err` every byte it wrote there. The terminal passes them on
    // as they are (no \r added to \n), and they are read until the tool has
    // ended, so a line drawn and erased again shows too.
    toolrun runonterminal(const std::vector<std::string>& args) const {
        int master = -1, slave = -1;
        if (openpty(&master, &slave, nullptr, nullptr, nullptr) != 0) return {-1, "openpty failed", ""};
        termios settings{};
        tcgetattr(slave, &settings);
        settings.c_oflag &= ~static_cast<tcflag_t>(OPOST);
        tcsetattr(slave, TCSANOW, &settings);
        runsetup setup;
        setup.inchild = [&] {
            close(master);
            if (dup2(slave, STDERR_FILENO) < 0) _exit(126);
            close(slave);
        };
        pid_t child = starttool(args, dir, setup);
        close(slave);
        std::string bytes;
        char block[4096];
        // Once the tool has ended, no one holds the terminal: the read fails with EIO.
        for (ssize_t got; (got = read(master, block, sizeof block)) != 0;) {
            if (got < 0 && errno == EINTR) continue;
            if (got < 0) break;
            bytes.append(block, static_cast<std::size_t>(got));
        }
        close(master);
        toolrun result = finishtool(child, dir);
        result.err = bytes;
        return result;
    }

    // Runs the tool in the folder with these arguments; `memorylimit` caps its address space.
    toolrun run(const std::vector<std::string>& args, std::optional<rlim_t> memorylimit = {},
                const std::string& stdinpath = "/dev/null") const {
        return runtool(args, dir, {stdinpath, memorylimit.value_or(0), ""});
    }
};

// The sub-matrix of numberedtable for the given items.
std::string numberedsub(const std::vector<int>& items) {
    std::string text = std::to_string(items.size()) + "\n";
    for (int i : items) {
        text += std::to_string(100 + i);
        for (int j : items) {
            char value[32];
            std::snprintf(value, sizeof value, "\t%g", i + j / 1000.0);
            text += value;
        }
        text += "\n";
    }
    return text;
}

TEST_F(tool, typical_run_writes_the_example_sub_matrix) {
    put("table.txt", exampletable);
    toolrun result = run({"-i", "table.txt", "-o", "sub.txt", "-n", "2", "-s", "7"});
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(result.out, "");
    EXPECT_EQ(result.err, "");
    EXPECT_EQ(slurpfile(file("sub.txt")), examplesub);
}

// With the same seed and table, the m items chosen are the first m distinct
// draws: a smaller choice is a subset of a larger one, up to all the items.
TEST_F(tool, a_smaller_choice_is_a_subset_of_a_larger_one_with_the_same_seed) {
    put("table.txt", numberedtable(300));
    for (const char* seed : {"1", "42", "-7"}) {
        SCOPED_TRACE(std::string("seed ") + seed);
        std::vector<std::string> before;
        for (const char* count : {"1", "10", "100", "200", "299", "300"}) {
            SCOPED_TRACE(std::string("-n ") + count);
            ASSERT_EQ(run({"-i", "table.txt", "-o", "sub.txt", "-n", count, "-s", seed}).status, 0);
            std::istringstream rows(slurpfile(file("sub.txt")));
            std::string line;
            std::getline(rows, line);
            std::vector<std::string> items;
            while (std::getline(rows, line)) items.push_back(line.substr(0, line.find('\t')));
            EXPECT_EQ(items.size(), static_cast<std::size_t>(std::stoi(count)));
            EXPECT_TRUE(std::includes(items.begin(), items.end(), before.begin(), before.end()));
            before = items;
        }
    }
}

TEST_F(tool, command_line_forms) {
    put("table.txt", exampletable);
    put("five.txt", numberedtable(5));
    struct formcase {
        std::vector<std::string> args;
        std::string sub;
    };
    for (const formcase& c : std::vector<formcase>{
             {{"-itable.txt", "-osub.txt", "-n2", "-s7"}, examplesub},
             {{"-s", "7", "-n", "2", "-o", "sub.txt", "-i", "table.txt"}, examplesub},
             {{"words", "-i", "table.txt", "between", "-o", "sub.txt", "-n", "2", "-s", "7", "after"}, examplesub},
             {{"-n", "9", "-i", "table.txt", "-o", "sub.txt", "-n", "2", "-s", "1", "-s", "7"}, examplesub},
             {{"-i", "table.txt", "-o", "sub.txt", "-n", " +2", "-s", "7x"}, examplesub},
             {{"-i", "table.txt", "-o", "sub.txt"}, "3\n10\t0\t0.5\t0.25\n20\t0.5\t0\t0.125\n30\t0.25\t0.125\t0\n"},
             {{"-i", "table.txt", "-o", "sub.txt", "-n", "abc"}, "0\n"},
             {{"-i", "five.txt", "-o", "sub.txt", "-n", "7"}, numberedsub({0, 1, 2, 3, 4})},
             {{"-i", "five.txt", "-o", "sub.txt", "-n", "99999999999"}, numberedsub({0, 1, 2, 3, 4})},
             {{"-i", "five.txt", "-o", "sub.txt", "-n", "2147483647"}, numberedsub({0, 1, 2, 3, 4})},
             {{"-i", "table.txt", "-o", "sub.txt", "-n", "2", "-s", "7", "--", "-n", "3"}, examplesub},
             // Long forms, with the argument as the next word or after '=', and their prefixes.
             {{"--input", "table.txt", "--output", "sub.txt", "--count", "2", "--seed", "7"}, examplesub},
             {{"--input=table.txt", "--output=sub.txt", "--count=2", "--seed=7"}, examplesub},
             {{"--in", "table.txt", "--out=sub.txt", "--cou", "2", "--se=7"}, examplesub},
             {{"--seed=7", "-i", "table.txt", "--output", "sub.txt", "--count= +2"}, examplesub},
             {{"--input=table.txt", "--output=sub.txt", "--count=9", "--count=2", "--seed=7", "--", "--count=3"},
              examplesub},
             {{"--input=five.txt", "--output=sub.txt", "--count=99999999999"}, numberedsub({0, 1, 2, 3, 4})},
             // The number of threads does not change the output, however many.
             {{"-i", "table.txt", "-o", "sub.txt", "-n", "2", "-s", "7", "-j", "1"}, examplesub},
             {{"-i", "table.txt", "-o", "sub.txt", "-n", "2", "-s", "7", "-j3"}, examplesub},
             {{"-i", "table.txt", "-o", "sub.txt", "-n", "2", "-s", "7", "--jobs=64"}, examplesub},
             {{"-i", "table.txt", "-o", "sub.txt", "-n", "2", "-s", "7", "--jobs", "999"}, examplesub},
             {{"-i", "table.txt", "-o", "sub.txt", "-n", "2", "-s", "7", "--jo", "99999999999"}, examplesub},
             {{"-i", "table.txt", "-o", "sub.txt", "-n", "2", "-s", "7", "-q"}, examplesub},
             {{"-i", "table.txt", "-o", "sub.txt", "-n", "2", "-s", "7", "--quiet"}, examplesub},
             {{"-i", "table.txt", "-o", "sub.txt", "-n", "2", "-s", "7", "--q"}, examplesub},
         }) {
        SCOPED_TRACE(testing::PrintToString(c.args));
        fs::remove(file("sub.txt"));
        toolrun result = run(c.args);
        EXPECT_EQ(result.status, 0);
        EXPECT_EQ(result.out, "");
        EXPECT_EQ(result.err, "");
        EXPECT_EQ(slurpfile(file("sub.txt")), c.sub);
    }
}

TEST_F(tool, an_option_argument_may_look_like_a_long_option) {
    put("--help", exampletable);
    toolrun result = run({"--input", "--help", "-o", "--version", "-n", "2", "-s", "7"});
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(result.out, "");
    EXPECT_EQ(slurpfile(file("--version")), examplesub);
}

TEST_F(tool, unknown_ambiguous_and_malformed_long_options_are_reported_and_ignored) {
    put("table.txt", exampletable);
    struct unknowncase {
        std::string option;
        std::string complaint;
    };
    for (const unknowncase& c : std::vector<unknowncase>{
             {"--ver", "option '--ver' is ambiguous"},
             {"--c", "option '--c' is ambiguous"},
             {"--co", "option '--co' is ambiguous"},
             {"--colour", "unrecognized option '--colour'"},
             {"--help=yes", "option '--help' doesn't allow an argument"},
             {"--version=2", "option '--version' doesn't allow an argument"},
             {"--quiet=1", "option '--quiet' doesn't allow an argument"},
         }) {
        SCOPED_TRACE(c.option);
        fs::remove(file("sub.txt"));
        toolrun result = run({c.option, "-i", "table.txt", "-o", "sub.txt", "-n", "2", "-s", "7"});
        EXPECT_EQ(result.status, 0);
        EXPECT_EQ(result.out, "");
        EXPECT_NE(result.err.find(c.complaint), std::string::npos) << result.err;
        EXPECT_EQ(slurpfile(file("sub.txt")), examplesub);
    }
    // A long option missing its argument at the end is reported, and the names it lacks are missing.
    toolrun result = run({"-i", "table.txt", "--output"});
    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(result.out, missingnames);
    EXPECT_NE(result.err.find("option '--output' requires an argument"), std::string::npos) << result.err;
}

TEST_F(tool, version_prints_one_line_and_touches_no_file) {
    put("table.txt", exampletable);
    put("out.txt", "keep me");
    for (const std::vector<std::string>& args : std::vector<std::vector<std::string>>{
             {"--version"},
             {"--vers"},
             {"--version", "-i", "table.txt", "-o", "out.txt", "-n", "2", "-s", "7", "-v"},
             {"-i", "table.txt", "-o", "new.txt", "--version"},
             {"-i", "absent.txt", "-o", "absent/new.txt", "--version"},
             {"--version", "-n", "-1", "-j", "0"},
             {"--version", "--version"},
         }) {
        SCOPED_TRACE(testing::PrintToString(args));
        toolrun result = run(args);
        EXPECT_EQ(result.status, 0);
        EXPECT_EQ(result.out, versionline);
        EXPECT_EQ(result.err, "");
    }
    EXPECT_EQ(slurpfile(file("out.txt")), "keep me");
    EXPECT_EQ(slurpfile(file("table.txt")), exampletable);
    EXPECT_FALSE(fs::exists(file("new.txt")));
}

TEST_F(tool, help_wins_over_version) {
    toolrun plain = run({"-h"});
    ASSERT_EQ(plain.status, 0);
    for (const std::vector<std::string>& args : std::vector<std::vector<std::string>>{
             {"--version", "-h"},
             {"-h", "--version"},
             {"--help", "--version"},
             {"--vers", "--he"},
         }) {
        SCOPED_TRACE(testing::PrintToString(args));
        toolrun result = run(args);
        EXPECT_EQ(result.status, 0);
        EXPECT_EQ(result.out, plain.out);
        EXPECT_EQ(result.err, "");
    }
}

TEST_F(tool, usage_or_version_that_cannot_be_written_fails) {
    for (const std::vector<std::string>& args : std::vector<std::vector<std::string>>{
             {"-h"},
             {"--help"},
             {"--version"},
             {"--version", "-h"},
         }) {
        SCOPED_TRACE(testing::PrintToString(args));
        toolrun result = runtool(args, dir, {.stdoutpath = "/dev/full"});
        EXPECT_EQ(result.status, 1);
        EXPECT_EQ(result.err, "");
    }
}

TEST_F(tool, seeds_repeat_and_the_seed_is_a_32_bit_pattern) {
    put("t.txt", numberedtable(40));
    std::vector<std::string> outputs;
    for (const char* seed : {"5", "5", "0", "4357", "abc", "2147483647", "4294967295"}) {
        ASSERT_EQ(run({"-i", "t.txt", "-o", "s.txt", "-n", "6", "-s", seed}).status, 0);
        outputs.push_back(slurpfile(file("s.txt")));
    }
    EXPECT_EQ(outputs[0], outputs[1]);
    EXPECT_EQ(outputs[2], outputs[3]);  // the library seeds with 4357 when given 0
    EXPECT_EQ(outputs[2], outputs[4]);  // -s without digits is 0
    EXPECT_EQ(outputs[5], outputs[6]);  // beyond the signed 32-bit range clamps to its limit
    EXPECT_NE(outputs[0], outputs[2]);
}

TEST_F(tool, unknown_option_is_reported_by_getopt_and_ignored) {
    put("table.txt", exampletable);
    toolrun result = run({"-x", "-i", "table.txt", "-o", "sub.txt", "-n", "2", "-s", "7"});
    EXPECT_EQ(result.status, 0);
    EXPECT_NE(result.err.find("invalid option -- 'x'"), std::string::npos) << result.err;
    EXPECT_EQ(slurpfile(file("sub.txt")), examplesub);
}

TEST_F(tool, missing_file_names_stop_before_any_file_is_touched) {
    put("table.txt", exampletable);
    put("out.txt", "keep me");
    for (const std::vector<std::string>& args : std::vector<std::vector<std::string>>{
             {},
             {"-o", "out.txt"},
             {"-i", "table.txt"},
             {"-i", "table.txt", "-o"},
             {"-i", "-o", "out.txt"},
             {"-o", "out.txt", "-n", "-1"},  // the missing name is found before the negative count
             {"-i", "table.txt", "-j", "0"},  // and before the number of threads
             {"--input=table.txt", "--output"},
         }) {
        SCOPED_TRACE(testing::PrintToString(args));
        toolrun result = run(args);
        EXPECT_EQ(result.status, 1);
        EXPECT_EQ(result.out, missingnames);
        EXPECT_EQ(slurpfile(file("out.txt")), "keep me");
    }
    EXPECT_FALSE(fs::exists(file("-o")));
}

TEST_F(tool, errors_leave_the_output_untouched) {
    put("table.txt", exampletable);
    put("bad.txt", "2 n a b\n1 a 1 2\n2 b 3 x4\n");
    put("short.txt", "3 n a b c\n1 a 1 2 3\n");
    fs::create_directory(file("folder"));
    struct errorcase {
        std::vector<std::string> args;
        std::string message;
    };
    for (const errorcase& c : std::vector<errorcase>{
             {{"-i", "table.txt", "-o", "out.txt", "-n", "-1"}, "the number of items must not be negative"},
             {{"-i", "table.txt", "-o", "out.txt", "-n", "-1", "-j", "0"}, "the number of items must not be negative"},
             {{"-i", "table.txt", "-o", "out.txt", "-j", "0"}, "the number of threads must be at least 1"},
             {{"-i", "table.txt", "-o", "out.txt", "-j", "-3"}, "the number of threads must be at least 1"},
             {{"-i", "table.txt", "-o", "out.txt", "-j", "abc"}, "the number of threads must be at least 1"},
             {{"-i", "table.txt", "-o", "out.txt", "--jobs=-99999999999"}, "the number of threads must be at least 1"},
             {{"-i", "table.txt", "-o", "out.txt", "-j", "8", "--jobs", "0"}, "the number of threads must be at least 1"},
             // The threads are checked before the table is opened.
             {{"-i", "absent.txt", "-o", "out.txt", "-j", "0"}, "the number of threads must be at least 1"},
             {{"-i", "absent.txt", "-o", "out.txt"}, "cannot read input file 'absent.txt': No such file or directory"},
             {{"-i", "folder", "-o", "out.txt"}, "cannot read input file 'folder': Is a directory"},
             {{"-i", "", "-o", "out.txt"}, "cannot read input file '': No such file or directory"},
             {{"-i", "bad.txt", "-o", "out.txt"}, "bad.txt: line 3: expected a number, found 'x4'"},
             {{"-i", "short.txt", "-o", "out.txt", "-n", "1"}, "short.txt: line 2: the table ends after 1 of 3 records"},
         }) {
        SCOPED_TRACE(c.message);
        for (bool existing : {false, true}) {
            fs::remove(file("out.txt"));
            if (existing) put("out.txt", "keep me");
            toolrun result = run(c.args);
            EXPECT_EQ(result.status, 1);
            EXPECT_EQ(result.out, "ERROR: " + c.message + "\n");
            EXPECT_EQ(result.err, "");
            EXPECT_EQ(fs::exists(file("out.txt")), existing);
            if (existing) {
                EXPECT_EQ(slurpfile(file("out.txt")), "keep me");
            }
        }
    }
}

// A value token put over the value field at or after byte `offset` of a
// table, so that the token starts there or just before and runs on past it.
struct placedvalue {
    std::string table;
    int32_t record = 0;
    int32_t column = 0;
    int64_t line = 0;
};

placedvalue placevalue(const std::string& table, std::size_t offset, const std::string& value) {
    auto space = [&](std::size_t at) { return table[at] == ' ' || table[at] == '\n'; };
    std::size_t at = offset;
    while (at > 0 && !space(at - 1) && !space(at)) --at;
    for (;;) {
        while (space(at)) ++at;
        std::size_t linestart = table.rfind('\n', at - 1) + 1;
        int32_t field = 0;
        for (std::size_t k = linestart; k < at; ++k)
            if (space(k) && !space(k + 1)) ++field;
        if (field >= 2) {
            placedvalue placed;
            placed.line = 1 + std::count(table.begin(), table.begin() + static_cast<std::ptrdiff_t>(at), '\n');
            placed.record = static_cast<int32_t>(placed.line - 2);
            placed.column = field - 2;
            std::size_t end = at;
            while (end < table.size() && !space(end)) ++end;
            placed.table = table.substr(0, at) + value + table.substr(end);
            return placed;
        }
        while (!space(at)) ++at;
    }
}

// A value beyond the finite doubles is refused where it is not kept too, and
// with the same message at every number of threads: the block scan can tell
// such a token from its shape alone only by its digits, and must hand it on
// to be converted. The table spans several blocks at every -j; the value
// lies near its start, across the first edge between chunks, about where
// the first block of four threads ends, and in the last record.
TEST_F(tool, an_unkept_value_beyond_the_doubles_is_refused_at_every_thread_count) {
    const int32_t n = 800;
    const std::string table = numberedtable(n);
    const std::size_t headerend = table.find('\n');
    const std::string huge = std::string(400, '1') + ".5";
    for (std::size_t offset : {headerend + 40, headerend + (std::size_t{1} << 17) - 2,
                               headerend + (std::size_t{1} << 20) - 3, table.size() - 20}) {
        placedvalue placed = placevalue(table, offset, huge);
        // One item chosen, neither the value's row nor its column.
        int32_t seed = 1;
        while (chooseitems(n, 1, seed)[0] == placed.record || chooseitems(n, 1, seed)[0] == placed.column) ++seed;
        SCOPED_TRACE(testing::Message() << "record " << placed.record << " column " << placed.column << " seed "
                                        << seed);
        put("huge.txt", placed.table);
        std::string message = "ERROR: huge.txt: line " + std::to_string(placed.line) +
                              ": the value is beyond the finite doubles, found '" + std::string(40, '1') + "'\n";
        for (const char* jobs : {"1", "2", "3", "4", "8"}) {
            fs::remove(file("sub.txt"));
            toolrun result = run({"-i", "huge.txt", "-o", "sub.txt", "-n", "1", "-s", std::to_string(seed), "-j", jobs});
            EXPECT_EQ(result.status, 1) << "-j " << jobs;
            EXPECT_EQ(result.out, message) << "-j " << jobs;
            EXPECT_FALSE(fs::exists(file("sub.txt"))) << "-j " << jobs;
        }
    }
}

// Rows of glued one-digit values ("-4-5-6…") hold about two bytes a value, so
// a block holds more rows than the ring of kept rows is first given, and the
// ring grows while a chunk that cannot be trusted is read field by field: every
// row held then must move with it, the last one too.
TEST_F(tool, rows_held_while_the_ring_grows_keep_their_values) {
    const int n = 700;
    std::string table = std::to_string(n) + " name";
    for (int j = 0; j < n; ++j) table += " c" + std::to_string(j);
    table += "\n";
    std::string wanted = std::to_string(n) + "\n";
    for (int i = 0; i < n; ++i) {
        table += std::to_string(i) + " r ";
        wanted += std::to_string(i);
        for (int j = 0; j < n; ++j) {
            // "%g" writes -0 as it is read.
            std::string value = "-" + std::to_string((i + j) % 10);
            table += value;
            wanted += "\t" + value;
        }
        table += "\n";
        wanted += "\n";
    }
    put("glued.txt", table);
    for (const char* jobs : {"1", "2", "3", "8"}) {
        SCOPED_TRACE(std::string("-j ") + jobs);
        fs::remove(file("sub.txt"));
        toolrun result = run({"-i", "glued.txt", "-o", "sub.txt", "-n", std::to_string(n), "-j", jobs});
        EXPECT_EQ(result.status, 0) << result.out;
        EXPECT_TRUE(slurpfile(file("sub.txt")) == wanted);
    }
}

// The threads change the speed, never a byte: the output and the message of
// every kind of run are those of -j 1, on a table of several blocks at every
// thread count, read from a file, a pipe and gzip, written plain and gzip,
// sound and with faults near its start and its end.
TEST_F(tool, output_and_messages_are_the_same_at_every_thread_count) {
    const std::string table = numberedtable(600);
    put("table.txt", table);
    putfile(file("table.gz"), gzipbytes(table));
    std::string late = table;
    late.replace(late.size() - 9, 3, "abc");
    put("late.txt", late);
    std::string early = table;
    early.replace(early.find("r1 ") + 3, 1, "x");
    put("early.txt", early);
    put("short.txt", table.substr(0, table.size() * 2 / 3));
    struct runcase {
        std::vector<std::string> args;
        std::string stdinpath = "/dev/null";
        int status = 0;
    };
    for (const runcase& c : std::vector<runcase>{
             {{"-i", "table.txt", "-o", "sub.txt", "-n", "300"}},
             {{"-i", "table.txt", "-o", "sub.txt", "-n", "600", "--compress=gzip"}},
             {{"-i", "table.gz", "-o", "sub.txt", "-n", "600"}},
             {{"-i", "/dev/stdin", "-o", "sub.txt", "-n", "100"}, "table.txt"},
             {{"-i", "late.txt", "-o", "sub.txt", "-n", "5"}, "/dev/null", 1},
             {{"-i", "early.txt", "-o", "sub.txt", "-n", "600"}, "/dev/null", 1},
             {{"-i", "short.txt", "-o", "sub.txt", "-n", "50"}, "/dev/null", 1},
         }) {
        SCOPED_TRACE(c.args[1] + " -n " + c.args[5]);
        std::optional<toolrun> first;
        std::string firstsub;
        for (const char* jobs : {"1", "2", "3", "8"}) {
            SCOPED_TRACE(std::string("-j ") + jobs);
            fs::remove(file("sub.txt"));
            std::vector<std::string> args = c.args;
            args.insert(args.end(), {"-s", "11", "-j", jobs});
            toolrun result = run(args, {}, c.stdinpath == "/dev/null" ? c.stdinpath : path(c.stdinpath));
            EXPECT_EQ(result.status, c.status) << result.out;
            std::string sub = fs::exists(file("sub.txt")) ? slurpfile(file("sub.txt")) : "(none)";
            if (!first) {
                first = result;
                firstsub = sub;
                EXPECT_EQ(sub == "(none)", c.status != 0);
                continue;
            }
            EXPECT_EQ(result.out, first->out);
            EXPECT_EQ(result.err, first->err);
            EXPECT_TRUE(sub == firstsub) << "the output differs from -j 1's";
        }
    }
}

// The threads of a run's process, as the kernel counts them; 0 once it is gone.
int threadsof(pid_t process) {
    std::ifstream status("/proc/" + std::to_string(process) + "/status");
    for (std::string line; std::getline(status, line);)
        if (line.starts_with("Threads:")) return std::stoi(line.substr(8));
    return 0;
}

// ThreadSanitizer's runtime runs a thread of its own in a process that starts
// threads.
#if defined(__SANITIZE_THREAD__)
constexpr int runtimethreads = 1;
#else
constexpr int runtimethreads = 0;
#endif

// -j N runs at most N threads and the one that writes beside them, whatever
// the table comes from and however much is kept. The table comes through a
// FIFO in two halves, so the run waits between them with all its threads
// started, while they are counted.
TEST_F(tool, a_run_has_at_most_one_thread_more_than_it_is_given) {
    const std::string table = numberedtable(400);
    const std::string packed = gzipbytes(table);
    for (const std::string* source : {&table, &packed}) {
        const std::string& bytes = *source;
        for (const char* count : {"5", "400"}) {
            for (int jobs : {1, 2, 3, 8}) {
                SCOPED_TRACE(std::string(source == &packed ? "gzip" : "plain") + " -n " + count + " -j " +
                             std::to_string(jobs));
                fs::remove(file("table.fifo"));
                ASSERT_EQ(mkfifo(file("table.fifo").c_str(), 0600), 0);
                pid_t child = starttool({"-i", "table.fifo", "-o", "sub.txt", "-n", count, "-s", "3", "-j",
                                         std::to_string(jobs)},
                                        dir);
                std::atomic<bool> done{false};
                std::atomic<int> most{0};
                std::thread counter([&] {
                    while (!done.load()) {
                        most.store(std::max(most.load(), threadsof(child)));
                        usleep(200);
                    }
                });
                int fifo = open(file("table.fifo").c_str(), O_WRONLY);
                ASSERT_GE(fifo, 0);
                std::size_t half = bytes.size() / 2;
                EXPECT_EQ(write(fifo, bytes.data(), half), static_cast<ssize_t>(half));
                usleep(100000);
                EXPECT_EQ(write(fifo, bytes.data() + half, bytes.size() - half),
                          static_cast<ssize_t>(bytes.size() - half));
                close(fifo);
                toolrun result = finishtool(child, dir);
                done.store(true);
                counter.join();
                EXPECT_EQ(result.status, 0) << result.out;
                EXPECT_LE(most.load(), jobs + 1 + runtimethreads);
                // The threads given were seen, so the count is of a run at work.
                EXPECT_GE(most.load(), jobs);
            }
        }
    }
}

TEST_F(tool, unwritable_outputs_are_reported) {
    put("table.txt", exampletable);
    fs::create_directory(file("folder"));
    struct outputcase {
        std::string path;
        std::string reason;
    };
    for (const outputcase& c : std::vector<outputcase>{
             {"/dev/full", "No space left on device"},
             {"absent/sub.txt", "No such file or directory"},
             {"folder", "Is a directory"},
         }) {
        toolrun result = run({"-i", "table.txt", "-o", c.path, "-n", "2", "-s", "7"});
        EXPECT_EQ(result.status, 1);
        EXPECT_EQ(result.out, "ERROR: cannot write output file '" + c.path + "': " + c.reason + "\n");
    }
}

// A path may hold any bytes but NUL and '/' as a name: control bytes and
// UTF-8 are shown as \xHH, so a message is one line and sends a terminal no
// escape sequence.
TEST_F(tool, paths_in_messages_show_only_printable_bytes) {
    const std::string clear = "clear\x1b[2J\n.txt", accented = "t\xc3\xa9.txt";
    put(accented, "2 n a b\n1 a 1 x\n");
    put("table.txt", exampletable);
    struct pathcase {
        std::vector<std::string> args;
        std::string message;
    };
    for (const pathcase& c : std::vector<pathcase>{
             {{"-i", clear, "-o", "out.txt"},
              "cannot read input file 'clear\\x1B[2J\\x0A.txt': No such file or directory"},
             {{"-i", accented, "-o", "out.txt"}, "t\\xC3\\xA9.txt: line 2: expected a number, found 'x'"},
             {{"-i", "table.txt", "-o", "absent\t/" + clear},
              "cannot write output file 'absent\\x09/clear\\x1B[2J\\x0A.txt': No such file or directory"},
         }) {
        toolrun result = run(c.args);
        EXPECT_EQ(result.status, 1);
        EXPECT_EQ(result.out, "ERROR: " + c.message + "\n");
    }
}

TEST_F(tool, same_file_for_input_and_output_is_replaced_by_its_sub_matrix) {
    put("table.txt", exampletable);
    toolrun result = run({"-i", "table.txt", "-o", "table.txt", "-n", "2", "-s", "7"});
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(slurpfile(file("table.txt")), examplesub);
}

TEST_F(tool, a_hyphen_names_a_file_and_a_pipe_is_read) {
    put("-", exampletable);
    ASSERT_EQ(run({"-i", "-", "-o", "-", "-n", "2", "-s", "7"}).status, 0);
    EXPECT_EQ(slurpfile(file("-")), examplesub);

    put("table.txt", exampletable);
    ASSERT_EQ(run({"-i", "/dev/stdin", "-o", "sub.txt", "-n", "2", "-s", "7"}, {}, path("table.txt")).status, 0);
    EXPECT_EQ(slurpfile(file("sub.txt")), examplesub);
}

// The sanitizers cannot start under an address-space limit.
#if !defined(__SANITIZE_ADDRESS__) && !defined(__SANITIZE_THREAD__)
TEST_F(tool, limits_of_memory) {
    // A count of two billion over three records fails on the input, whatever -n says.
    put("claims.txt", "2000000000 name a b c\n1 a 1 2 3\n2 b 4 5 6\n3 c 7 8 9\n");
    for (const char* count : {"3", "2147483647"}) {
        toolrun result = run({"-i", "claims.txt", "-o", "out.txt", "-n", count}, rlim_t{64} << 20);
        EXPECT_EQ(result.status, 1);
        EXPECT_EQ(result.out, "ERROR: claims.txt: line 4: the header ends after 19 of 2000000001 labels\n");
    }
    // All of a table of 4,100 items would take 134 MB as doubles, four times
    // the limit: rows streamed into a regular file need a few of them at a time.
    const int items = 4100;
    std::string table = std::to_string(items) + " name";
    for (int j = 0; j < items; ++j) table += " c";
    table += "\n";
    std::string row;
    for (int j = 0; j < items; ++j) row += " 1";
    std::string sub = std::to_string(items) + "\n";
    for (int i = 0; i < items; ++i) {
        table += std::to_string(i) + " r" + row + "\n";
        sub += std::to_string(i);
        for (int j = 0; j < items; ++j) sub += "\t1";
        sub += "\n";
    }
    put("wide.txt", table);
    // One thread: each further thread's malloc arena reserves 64 MB of
    // address space, which the limit counts as if it were used.
    toolrun streamed = run({"-i", "wide.txt", "-o", "out.txt", "-n", "5000", "-j", "1"}, rlim_t{32} << 20);
    EXPECT_EQ(streamed.status, 0);
    EXPECT_EQ(streamed.out, "");
    EXPECT_TRUE(slurpfile(file("out.txt")) == sub);
    // A device has nowhere to put the text until the table has been read and
    // checked: its 34 MB are held in a scratch file, not in memory.
    toolrun held = run({"-i", "wide.txt", "-o", "/dev/null", "-n", "5000", "-j", "1"}, rlim_t{32} << 20);
    EXPECT_EQ(held.status, 0);
    EXPECT_EQ(held.out, "");
    // Eight threads' stacks do not fit in 16 MB: the run says so and leaves the output as it was.
    put("out.txt", "keep me");
    toolrun nothreads = run({"-i", "wide.txt", "-o", "out.txt", "-j", "8"}, rlim_t{16} << 20);
    EXPECT_EQ(nothreads.status, 1);
    EXPECT_TRUE(nothreads.out.starts_with("ERROR: cannot start a thread: ")) << nothreads.out;
    EXPECT_EQ(slurpfile(file("out.txt")), "keep me");
    for (const fs::directory_entry& entry : fs::directory_iterator(dir))
        EXPECT_FALSE(entry.path().filename().string().starts_with(".out.txt")) << entry.path();
}
// Under any limit on memory, a run either does its job or ends with one
// ERROR line and status 1, the old output kept and no temporary file left:
// never an abort. The limits run from too little to start to plenty, at one
// thread and eight, into every output format, from plain and compressed tables.
TEST_F(tool, a_run_short_of_memory_ends_with_an_error_line) {
    const int items = 300;
    std::string table = std::to_string(items) + " name";
    for (int j = 0; j < items; ++j) table += " c" + std::to_string(j);
    table += "\n";
    for (int i = 0; i < items; ++i) {
        table += std::to_string(i) + " r";
        for (int j = 0; j < items; ++j) table += " " + std::to_string((i * 7919 + j * 104729) % 1000003 / 1000.0);
        table += "\n";
    }
    put("table.txt", table);
    put("table.gz", gzipbytes(table));
    put("table.xz", xzbytes(table));
    const std::vector<std::string> outputs{"out.txt", "out.gz", "out.zst", "out.xz", "out.bz2"};
    std::map<std::string, std::string> wanted;
    for (const std::string& out : outputs) {
        ASSERT_EQ(run({"-i", "table.txt", "-o", out, "-n", "200", "-s", "5"}).status, 0);
        wanted[out] = slurpfile(file(out));
    }
    int failed = 0, done = 0;
    for (rlim_t megabytes : std::initializer_list<rlim_t>{12, 16, 20, 24, 32, 48, 64, 80, 96, 128, 160}) {
        for (const char* jobs : {"1", "8"}) {
            for (const char* input : {"table.txt", "table.gz", "table.xz"}) {
                for (const std::string& out : outputs) {
                    SCOPED_TRACE(testing::Message() << megabytes << " MB, -j " << jobs << ", " << input << " to " << out);
                    put(out, "keep me");
                    toolrun result =
                        run({"-i", input, "-o", out, "-n", "200", "-s", "5", "-j", jobs}, megabytes << 20);
                    ASSERT_TRUE(result.status == 0 || result.status == 1) << result.status << ": " << result.err;
                    if (result.status == 0) {
                        ++done;
                        EXPECT_TRUE(slurpfile(file(out)) == wanted[out]);
                    } else {
                        ++failed;
                        EXPECT_TRUE(result.out.starts_with("ERROR: ")) << result.out;
                        EXPECT_EQ(std::count(result.out.begin(), result.out.end(), '\n'), 1) << result.out;
                        EXPECT_EQ(slurpfile(file(out)), "keep me");
                    }
                    EXPECT_EQ(result.err, "");
                    for (const fs::directory_entry& entry : fs::directory_iterator(dir))
                        EXPECT_FALSE(entry.path().filename().string().starts_with(".out.")) << entry.path();
                }
            }
        }
    }
    // The table of limits must span both ends, or it shows nothing.
    EXPECT_GT(failed, 0);
    EXPECT_GT(done, 0);
}
#endif

TEST_F(tool, help_prints_the_usage_and_touches_no_file) {
    put("table.txt", exampletable);
    put("out.txt", "keep me");
    toolrun plain = run({"-h"});
    EXPECT_EQ(plain.status, 0);
    EXPECT_EQ(plain.err, "");
    for (const char* part : {"usage: submatrix -i PATH -o PATH", "-n COUNT", "(default 3)", "-s SEED", "the clock",
                             "-i, --input PATH", "-o, --output PATH", "-n, --count COUNT", "-s, --seed SEED",
                             "-j, --jobs N", "at most 8", "-v, --verbose", "-q, --quiet", "-h, --help", "--version",
                             "unambiguous prefix", "--input=PATH", "Exit status: 0", "1 when",
                             "compressed with gzip,\n                     zstd, xz or bzip2, told by its first bytes",
                             "[--compress=FORMAT]", "      --compress=FORMAT\n                     write the output as gzip, zstd, xz, bzip2 or none",
                             "in .gz, .zst, .xz or .bz2 writes it compressed", "[--from=FORMAT] [--to=FORMAT]",
                             "      --from=FORMAT\n                     the table format read",
                             "      --to=FORMAT\n                     the table format written"})
        EXPECT_NE(plain.out.find(part), std::string::npos) << part;
    for (const std::vector<std::string>& args : std::vector<std::vector<std::string>>{
             {"-i", "table.txt", "-o", "out.txt", "-h"},
             {"-h", "-i", "table.txt", "-o", "new.txt", "-n", "2", "-s", "7", "-v"},
             {"-i", "absent.txt", "-o", "absent/new.txt", "-h"},
             {"-i", "table.txt", "-h"},
             {"-n", "-1", "-vh"},
             {"--help"},
             {"--he", "-i", "table.txt", "-o", "out.txt"},
             {"-i", "table.txt", "-o", "new.txt", "-j", "0", "--help"},
         }) {
        SCOPED_TRACE(testing::PrintToString(args));
        toolrun result = run(args);
        EXPECT_EQ(result.status, 0);
        EXPECT_EQ(result.out, plain.out);
        EXPECT_EQ(result.err, "");
    }
    EXPECT_EQ(slurpfile(file("out.txt")), "keep me");
    EXPECT_EQ(slurpfile(file("table.txt")), exampletable);
    EXPECT_FALSE(fs::exists(file("new.txt")));
}

TEST_F(tool, verbose_tells_the_seed_and_the_sizes) {
    put("table.txt", exampletable);
    struct verbosecase {
        std::vector<std::string> args;
        std::string line;
    };
    for (const verbosecase& c : std::vector<verbosecase>{
             {{"-v", "-n", "2", "-s", "7"}, "seed 7, 2 of 3 items\n"},
             {{"-n", "2", "-s", "-5", "-v"}, "seed -5, 2 of 3 items\n"},
             {{"-v", "-n", "9", "-s", "4294967295"}, "seed 2147483647, 3 of 3 items\n"},
             {{"-v", "-n", "0", "-s", "abc"}, "seed 0, 0 of 3 items\n"},
             {{"--verbose", "--count=2", "--seed=7"}, "seed 7, 2 of 3 items\n"},
             {{"--verb", "-n", "2", "-s", "7"}, "seed 7, 2 of 3 items\n"},
             // -q silences the progress line only.
             {{"-q", "-v", "-n", "2", "-s", "7"}, "seed 7, 2 of 3 items\n"},
             {{"-vq", "-n", "2", "-s", "7", "-j", "64"}, "seed 7, 2 of 3 items\n"},
             {{"--quiet", "--verbose", "-n", "2", "-s", "7"}, "seed 7, 2 of 3 items\n"},
         }) {
        SCOPED_TRACE(testing::PrintToString(c.args));
        std::vector<std::string> args{"-i", "table.txt", "-o", "sub.txt"};
        args.insert(args.end(), c.args.begin(), c.args.end());
        toolrun result = run(args);
        EXPECT_EQ(result.status, 0);
        EXPECT_EQ(result.out, "");
        EXPECT_EQ(result.err, c.line);
    }
    // A failed run has no seed to tell.
    put("bad.txt", "2 n a b\n1 a 1 2\n2 b 3 x4\n");
    for (const std::vector<std::string>& args : std::vector<std::vector<std::string>>{
             {"-v", "-i", "table.txt"},
             {"-v", "-i", "table.txt", "-o", "sub.txt", "-n", "-1"},
             {"-v", "-i", "bad.txt", "-o", "sub.txt"},
             {"-v", "-i", "table.txt", "-o", "/dev/full"},
             {"-v", "-i", "table.txt", "-o", "sub.txt", "-j", "0"},
         }) {
        SCOPED_TRACE(testing::PrintToString(args));
        toolrun result = run(args);
        EXPECT_EQ(result.status, 1);
        EXPECT_EQ(result.out.rfind("ERROR: ", 0), 0u) << result.out;
        EXPECT_EQ(result.err, "");
    }
}

// Standard error as the sub-matrix's output: the table is written through
// that descriptor, at its own offset, and the -v line follows it there.
TEST_F(tool, a_table_on_standard_error_comes_before_the_verbose_line) {
    put("table.txt", exampletable);
    put("large.txt", numberedtable(300));
    std::vector<int> all(300);
    for (int i = 0; i < 300; ++i) all[static_cast<std::size_t>(i)] = i;
    struct stderrcase {
        std::vector<std::string> args;
        std::string err;
    };
    for (const stderrcase& c : std::vector<stderrcase>{
             {{"-i", "table.txt", "-o", "/dev/stderr", "-n", "2", "-s", "7", "-v"}, examplesub + "seed 7, 2 of 3 items\n"},
             {{"-v", "-i", "table.txt", "-o", "/dev/fd/2", "-n", "2", "-s", "7", "-j", "4"},
              examplesub + "seed 7, 2 of 3 items\n"},
             {{"-i", "large.txt", "-o", "/dev/stderr", "-n", "300", "-s", "7", "-v", "-j", "8"},
              numberedsub(all) + "seed 7, 300 of 300 items\n"},
         }) {
        SCOPED_TRACE(testing::PrintToString(c.args));
        toolrun result = run(c.args);
        EXPECT_EQ(result.status, 0);
        EXPECT_EQ(result.out, "");
        EXPECT_EQ(result.err, c.err);
    }
}

// On a terminal the progress line waits a second before it is drawn: a
// shorter run writes no byte of it, not even one that erases nothing.
TEST_F(tool, a_short_run_on_a_terminal_writes_no_progress) {
    put("table.txt", exampletable);
    putgzip("table.gz", {exampletable});
    put("bad.txt", "2 n a b\n1 a 1 2\n2 b 3 x4\n");
    struct terminalcase {
        std::vector<std::string> args;
        int status;
        std::string err;
    };
    const std::string told = "seed 7, 2 of 3 items\n";
    for (const terminalcase& c : std::vector<terminalcase>{
             {{"-i", "table.txt", "-o", "sub.txt", "-n", "2", "-s", "7"}, 0, ""},
             {{"-i", "table.txt", "-o", "sub.txt", "-n", "2", "-s", "7", "-j", "4"}, 0, ""},
             {{"-i", "table.gz", "-o", "sub.txt", "-n", "2", "-s", "7", "-j", "4"}, 0, ""},
             {{"-i", "table.txt", "-o", "sub.txt", "-n", "2", "-s", "7", "-v"}, 0, told},
             {{"-i", "table.gz", "-o", "sub.txt", "-n", "2", "-s", "7", "-v", "-j", "3"}, 0, told},
             // The table on that terminal, then the -v line.
             {{"-i", "table.txt", "-o", "/dev/stderr", "-n", "2", "-s", "7", "-v"}, 0, examplesub + told},
             // A failed run tells why on standard output alone.
             {{"-i", "bad.txt", "-o", "sub.txt", "-v"}, 1, ""},
         }) {
        SCOPED_TRACE(testing::PrintToString(c.args));
        toolrun result = runonterminal(c.args);
        EXPECT_EQ(result.status, c.status) << result.out;
        EXPECT_EQ(result.err, c.err);
    }
}

TEST_F(tool, the_told_seed_repeats_a_run_seeded_from_the_clock) {
    put("t.txt", numberedtable(40));
    toolrun first = run({"-i", "t.txt", "-o", "first.txt", "-n", "6", "-v"});
    ASSERT_EQ(first.status, 0);
    int seed = 0;
    char rest[64] = "";
    ASSERT_EQ(std::sscanf(first.err.c_str(), "seed %d, %63[^\n]", &seed, rest), 2) << first.err;
    EXPECT_EQ(std::string(rest), "6 of 40 items");
    EXPECT_EQ(first.err, "seed " + std::to_string(seed) + ", 6 of 40 items\n");
    toolrun again = run({"-i", "t.txt", "-o", "again.txt", "-n", "6", "-s", std::to_string(seed)});
    EXPECT_EQ(again.status, 0);
    EXPECT_EQ(again.err, "");
    EXPECT_EQ(slurpfile(file("again.txt")), slurpfile(file("first.txt")));
}

TEST_F(tool, gzip_tables_read_as_their_plain_form) {
    // Larger than a read block, so the decompressed text crosses block ends.
    std::string large = numberedtable(300);
    put("large.txt", large);
    put("table.txt", exampletable);
    struct gzipcase {
        std::string plain;
        std::vector<std::string> members;
        std::string level;
        std::string count;
    };
    std::size_t half = large.size() / 2;
    for (const gzipcase& c : std::vector<gzipcase>{
             {"table.txt", {exampletable}, "", "2"},
             {"large.txt", {large}, "", "20"},
             {"large.txt", {large}, "0", "20"},
             {"large.txt", {large}, "9", "300"},
             // Members split inside a number, inside a word and between lines; an empty one too.
             {"large.txt", {large.substr(0, 1), large.substr(1, half), "", large.substr(1 + half)}, "", "20"},
             {"table.txt", {exampletable.substr(0, 34), exampletable.substr(34)}, "", "2"},
         }) {
        SCOPED_TRACE(c.plain + " in " + std::to_string(c.members.size()) + " members, level " + c.level);
        putgzip("table.gz", c.members, c.level);
        ASSERT_EQ(run({"-i", c.plain, "-o", "plain.txt", "-n", c.count, "-s", "7"}).status, 0);
        for (const char* jobs : {"1", "3", "8"}) {
            toolrun result = run({"-i", "table.gz", "-o", "sub.txt", "-n", c.count, "-s", "7", "-j", jobs});
            EXPECT_EQ(result.status, 0) << "-j " << jobs;
            EXPECT_EQ(result.out, "");
            EXPECT_EQ(slurpfile(file("sub.txt")), slurpfile(file("plain.txt"))) << "-j " << jobs;
        }
    }
}

TEST_F(tool, cut_or_damaged_gzip_tables_are_refused) {
    std::string large = numberedtable(300);
    putgzip("whole.gz", {large});
    std::string whole = slurpfile(file("whole.gz"));
    for (std::size_t keep : {whole.size() / 3, whole.size() / 2, whole.size() - 100}) {
        SCOPED_TRACE(keep);
        put("cut.gz", whole.substr(0, keep));
        put("out.txt", "keep me");
        // The reader reads on to the end of what ISA-L inflates, so the cut shows
        // on the line that text ends in.
        std::string prefix = isalinflated(whole.substr(0, keep));
        ASSERT_LT(prefix.size(), large.size());
        ASSERT_GT(std::count(prefix.begin(), prefix.end(), '\n'), 1);
        std::string line = std::to_string(1 + std::count(prefix.begin(), prefix.end(), '\n'));
        for (const char* jobs : {"1", "3", "8"}) {
            toolrun result = run({"-i", "cut.gz", "-o", "out.txt", "-n", "5", "-j", jobs});
            EXPECT_EQ(result.status, 1);
            EXPECT_EQ(result.out, "ERROR: cut.gz: line " + line + ": the compressed data is cut short\n")
                << "-j " << jobs;
            EXPECT_EQ(result.err, "");
            EXPECT_EQ(slurpfile(file("out.txt")), "keep me");
        }
    }
    // A wrong check value is found only after the bytes it covers were inflated;
    // those are not taken as the table.
    putgzip("table.gz", {exampletable});
    std::string damaged = slurpfile(file("table.gz"));
    damaged[damaged.size() - 8] = static_cast<char>(damaged[damaged.size() - 8] ^ 1);
    put("damaged.gz", damaged);
    put("out.txt", "keep me");
    toolrun result = run({"-i", "damaged.gz", "-o", "out.txt", "-n", "2", "-s", "7"});
    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(result.out, "ERROR: damaged.gz: line 1: the compressed data is damaged: incorrect data check\n");
    EXPECT_EQ(slurpfile(file("out.txt")), "keep me");
}

}  // namespace
