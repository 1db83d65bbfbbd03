// End-to-end runs of the built tool in a temporary folder.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

const std::string exampletable =
    "3   name   alpha  beta   gamma\n"
    "10  alpha  0      0.5    0.25\n"
    "20  beta   0.5    0      0.125\n"
    "30  gamma  0.25   0.125  0\n";
const std::string examplesub = "2\n10\t0\t0.25\n30\t0.25\t0\n";
const std::string missingnames = "ERROR: no input or output file\n";

struct runresult {
    int status;
    std::string out;  // standard output
    std::string err;  // standard error
};

std::string slurp(const fs::path& path) {
    std::ifstream file(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
}

class tool : public testing::Test {
protected:
    fs::path dir;

    void SetUp() override {
        std::string pattern = (fs::temp_directory_path() / "submatrix_e2e_XXXXXX").string();
        ASSERT_NE(mkdtemp(pattern.data()), nullptr);
        dir = pattern;
    }
    void TearDown() override { fs::remove_all(dir); }

    fs::path file(const std::string& name) const { return dir / name; }
    std::string path(const std::string& name) const { return file(name).string(); }

    void put(const std::string& name, const std::string& contents) const {
        std::ofstream(file(name), std::ios::binary) << contents;
    }

    // Runs the tool in the folder with these arguments; `memorylimit` caps its address space.
    runresult run(const std::vector<std::string>& args, std::optional<rlim_t> memorylimit = {},
                  const std::string& stdinpath = "/dev/null") const {
        std::string outpath = path(".stdout"), errpath = path(".stderr");
        pid_t child = fork();
        if (child == 0) {
            if (chdir(dir.c_str()) != 0) _exit(126);
            int in = open(stdinpath.c_str(), O_RDONLY);
            int out = open(outpath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
            int err = open(errpath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
            dup2(in, 0);
            dup2(out, 1);
            dup2(err, 2);
            if (memorylimit) {
                rlimit limit{*memorylimit, *memorylimit};
                setrlimit(RLIMIT_AS, &limit);
            }
            std::vector<char*> argv{const_cast<char*>(SUBMATRIX_BINARY)};
            for (const std::string& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
            argv.push_back(nullptr);
            execv(SUBMATRIX_BINARY, argv.data());
            _exit(127);
        }
        int status = 0;
        waitpid(child, &status, 0);
        runresult result{WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status), slurp(outpath),
                         slurp(errpath)};
        fs::remove(outpath);
        fs::remove(errpath);
        return result;
    }
};

// A table of n items whose values tell row and column apart: item i has identifier
// 100 + i and value i + j / 1000 against item j.
std::string numberedtable(int n) {
    std::string text = std::to_string(n) + " name";
    for (int j = 0; j < n; ++j) text += " c" + std::to_string(j);
    text += "\n";
    for (int i = 0; i < n; ++i) {
        text += std::to_string(100 + i) + " r" + std::to_string(i);
        for (int j = 0; j < n; ++j) {
            char value[32];
            std::snprintf(value, sizeof value, " %d.%03d", i, j);
            text += value;
        }
        text += "\n";
    }
    return text;
}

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
    runresult result = run({"-i", "table.txt", "-o", "sub.txt", "-n", "2", "-s", "7"});
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(result.out, "");
    EXPECT_EQ(result.err, "");
    EXPECT_EQ(slurp(file("sub.txt")), examplesub);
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
         }) {
        SCOPED_TRACE(testing::PrintToString(c.args));
        fs::remove(file("sub.txt"));
        runresult result = run(c.args);
        EXPECT_EQ(result.status, 0);
        EXPECT_EQ(result.out, "");
        EXPECT_EQ(slurp(file("sub.txt")), c.sub);
    }
}

TEST_F(tool, seeds_repeat_and_the_seed_is_a_32_bit_pattern) {
    put("t.txt", numberedtable(40));
    std::vector<std::string> outputs;
    for (const char* seed : {"5", "5", "0", "4357", "abc", "2147483647", "4294967295"}) {
        ASSERT_EQ(run({"-i", "t.txt", "-o", "s.txt", "-n", "6", "-s", seed}).status, 0);
        outputs.push_back(slurp(file("s.txt")));
    }
    EXPECT_EQ(outputs[0], outputs[1]);
    EXPECT_EQ(outputs[2], outputs[3]);  // the library seeds with 4357 when given 0
    EXPECT_EQ(outputs[2], outputs[4]);  // -s without digits is 0
    EXPECT_EQ(outputs[5], outputs[6]);  // beyond the signed 32-bit range clamps to its limit
    EXPECT_NE(outputs[0], outputs[2]);
}

TEST_F(tool, unknown_option_is_reported_by_getopt_and_ignored) {
    put("table.txt", exampletable);
    runresult result = run({"-x", "-i", "table.txt", "-o", "sub.txt", "-n", "2", "-s", "7"});
    EXPECT_EQ(result.status, 0);
    EXPECT_NE(result.err.find("invalid option -- 'x'"), std::string::npos) << result.err;
    EXPECT_EQ(slurp(file("sub.txt")), examplesub);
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
         }) {
        SCOPED_TRACE(testing::PrintToString(args));
        runresult result = run(args);
        EXPECT_EQ(result.status, 1);
        EXPECT_EQ(result.out, missingnames);
        EXPECT_EQ(slurp(file("out.txt")), "keep me");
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
            runresult result = run(c.args);
            EXPECT_EQ(result.status, 1);
            EXPECT_EQ(result.out, "ERROR: " + c.message + "\n");
            EXPECT_EQ(result.err, "");
            EXPECT_EQ(fs::exists(file("out.txt")), existing);
            if (existing) {
                EXPECT_EQ(slurp(file("out.txt")), "keep me");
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
        runresult result = run({"-i", "table.txt", "-o", c.path, "-n", "2", "-s", "7"});
        EXPECT_EQ(result.status, 1);
        EXPECT_EQ(result.out, "ERROR: cannot write output file '" + c.path + "': " + c.reason + "\n");
    }
}

TEST_F(tool, same_file_for_input_and_output_is_replaced_by_its_sub_matrix) {
    put("table.txt", exampletable);
    runresult result = run({"-i", "table.txt", "-o", "table.txt", "-n", "2", "-s", "7"});
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(slurp(file("table.txt")), examplesub);
}

TEST_F(tool, a_hyphen_names_a_file_and_a_pipe_is_read) {
    put("-", exampletable);
    ASSERT_EQ(run({"-i", "-", "-o", "-", "-n", "2", "-s", "7"}).status, 0);
    EXPECT_EQ(slurp(file("-")), examplesub);

    put("table.txt", exampletable);
    ASSERT_EQ(run({"-i", "/dev/stdin", "-o", "sub.txt", "-n", "2", "-s", "7"}, {}, path("table.txt")).status, 0);
    EXPECT_EQ(slurp(file("sub.txt")), examplesub);
}

// The sanitizers cannot start under an address-space limit.
#if !defined(__SANITIZE_ADDRESS__)
TEST_F(tool, limits_of_memory) {
    // A count of two billion over three records fails on the input, whatever -n says.
    put("claims.txt", "2000000000 name a b c\n1 a 1 2 3\n2 b 4 5 6\n3 c 7 8 9\n");
    for (const char* count : {"3", "2147483647"}) {
        runresult result = run({"-i", "claims.txt", "-o", "out.txt", "-n", count}, rlim_t{64} << 20);
        EXPECT_EQ(result.status, 1);
        EXPECT_EQ(result.out, "ERROR: claims.txt: line 4: the header ends after 19 of 2000000001 labels\n");
    }
    // A whole header of 20,000 items with every item wanted needs 3.2 GB for the values.
    std::string header = "20000 name";
    for (int j = 0; j < 20000; ++j) header += " c";
    put("wide.txt", header + "\n100 r0 1\n");
    runresult result = run({"-i", "wide.txt", "-o", "out.txt", "-n", "20000"}, rlim_t{512} << 20);
    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(result.out, "ERROR: not enough memory for the sub-matrix of 20000 items\n");
    EXPECT_FALSE(fs::exists(file("out.txt")));
}
#endif

}  // namespace
