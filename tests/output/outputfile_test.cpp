// The output file, end to end: replaced whole or not at all, written in place
// where there is nothing to replace.
#include <gtest/gtest.h>
#include <grp.h>
#include <poll.h>
#include <sys/inotify.h>
#include <sys/mount.h>
#include <sys/syscall.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <fcntl.h>
#include <sched.h>
#include <unistd.h>

#include "output/outputfile.hpp"
#include "toolrun.hpp"

#include <cerrno>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

const std::vector<std::string> exampleargs{"-i", "table.txt", "-n", "2", "-s", "7", "-o"};

constexpr uid_t nobody = 65534;

std::vector<std::string> with(std::vector<std::string> args, const std::string& last) {
    args.push_back(last);
    return args;
}

// A table of n items, every row with the same values, which print as up to
// nine bytes each: large enough that writing it takes a while.
std::string widetable(int n) {
    std::string values;
    for (int j = 0; j < n; ++j) {
        char value[32];
        std::snprintf(value, sizeof value, " %.6f", j / 7.0);
        values += value;
    }
    std::string text = std::to_string(n) + " name";
    for (int j = 0; j < n; ++j) text += " c";
    text += "\n";
    for (int i = 0; i < n; ++i) text += std::to_string(100 + i) + " r" + values + "\n";
    return text;
}

// A table of n items whose values are all 1, but the last, `last`.
std::string onestable(int n, const std::string& last = "1") {
    std::string row;
    for (int j = 0; j < n; ++j) row += " 1";
    std::string text = std::to_string(n) + " name";
    for (int j = 0; j < n; ++j) text += " c";
    text += "\n";
    for (int i = 0; i < n; ++i) text += std::to_string(i) + " r" + row + "\n";
    return text.substr(0, text.size() - 2) + last + "\n";
}

// Files in the folder that a run left behind: temporary files start with a dot.
std::vector<std::string> leftovers(const fs::path& folder) {
    std::vector<std::string> names;
    for (const fs::directory_entry& entry : fs::directory_iterator(folder)) {
        std::string name = entry.path().filename().string();
        if (name.starts_with(".")) names.push_back(name);
    }
    return names;
}

ino_t inodeof(const fs::path& path) {
    struct stat status {};
    stat(path.c_str(), &status);
    return status.st_ino;
}

// In a child about to run the tool: become an unprivileged user.
void dropuser() {
    if (setgroups(0, nullptr) != 0 || setresgid(nobody, nobody, nobody) != 0 ||
        setresuid(nobody, nobody, nobody) != 0)
        _exit(125);
}

// The tool copied where an unprivileged user can run it: the built one may
// sit in a folder only root may enter, such as a checkout in a private folder.
struct reachabletool {
    fs::path folder;
    fs::path binary;  // empty when no copy could be made
    reachabletool() {
        std::string pattern = "/tmp/submatrix_tool_XXXXXX";
        if (mkdtemp(pattern.data()) == nullptr) return;
        folder = pattern;
        std::error_code failed;
        fs::copy_file(SUBMATRIX_BINARY, folder / "submatrix", failed);
        if (!failed && chmod(folder.c_str(), 0755) == 0 && chmod((folder / "submatrix").c_str(), 0755) == 0)
            binary = folder / "submatrix";
    }
    ~reachabletool() {
        if (!folder.empty()) fs::remove_all(folder);
    }
    reachabletool(const reachabletool&) = delete;
    reachabletool& operator=(const reachabletool&) = delete;
};

// Why a child cannot run `binary` as an unprivileged user whom file modes
// bind, or empty when it can.
std::string whyunprivilegedfails(const fs::path& folder, const fs::path& binary) {
    if (binary.empty()) return "the tool cannot be copied to a folder under /tmp";
    fs::path secret = folder / "secret";
    putfile(secret, "x");
    chmod(secret.c_str(), 0600);
    pid_t child = fork();
    if (child == 0) {
        dropuser();
        if (open(secret.c_str(), O_RDONLY) >= 0 || errno != EACCES) _exit(1);
        _exit(access(binary.c_str(), X_OK) == 0 ? 0 : 2);
    }
    int status = 0;
    waitpid(child, &status, 0);
    fs::remove(secret);
    if (!WIFEXITED(status) || WEXITSTATUS(status) == 1 || WEXITSTATUS(status) == 125)
        return "a child cannot become user 65534 whom file modes bind";
    if (WEXITSTATUS(status) == 2) return "user 65534 cannot run the tool copied to " + binary.string();
    return "";
}

// A file system of `type` mounted over `at` for a test. It is mounted in a
// mount namespace of the test's own process, so it cannot outlive it, and the
// runs of the tool, started from that process, see it. `made` is false where
// no namespace or file system can be made.
struct scratchmount {
    fs::path folder;
    bool made = false;
    scratchmount(const fs::path& at, const char* type, const char* options) : folder(at) {
        fs::create_directory(folder);
        made = unshare(CLONE_NEWNS) == 0 && mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0 &&
               mount(type, folder.c_str(), type, 0, options) == 0;
    }
    ~scratchmount() {
        if (made) umount2(folder.c_str(), MNT_DETACH);
    }
    scratchmount(const scratchmount&) = delete;
    scratchmount& operator=(const scratchmount&) = delete;
};

// In a child about to run the tool: /tmp becomes a tmpfs of its own, mounted
// with `flags` and `options`, in a mount namespace that ends with the child;
// a child that cannot make one exits 125. The child is already in the test's
// folder, which the new /tmp hides from every other path.
std::function<void()> privatetmp(unsigned long flags, std::string options) {
    return [flags, options] {
        if (unshare(CLONE_NEWNS) != 0 || mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
            mount("tmpfs", "/tmp", "tmpfs", flags, options.c_str()) != 0)
            _exit(125);
    };
}

class output : public testing::Test {
protected:
    tempfolder folder;
    const fs::path& dir = folder.path;

    fs::path file(const std::string& name) const { return dir / name; }
    void put(const std::string& name, const std::string& contents) const { putfile(file(name), contents); }
    std::string slurp(const std::string& name) const { return slurpfile(file(name)); }

    toolrun run(const std::vector<std::string>& args, const runsetup& setup = {}) const {
        return runtool(args, dir, setup);
    }

    // Sets `setup` to run a copy of the tool as user 65534 in the test's
    // folder, which that user may then enter; returns why it cannot, or empty.
    std::string unprivileged(runsetup& setup) {
        if (!tool) tool.emplace();
        std::string reason = whyunprivilegedfails(dir, tool->binary);
        if (!reason.empty()) return reason;
        if (chmod(dir.c_str(), 0755) != 0) return "the test's folder cannot be opened to user 65534";
        setup.inchild = dropuser;
        setup.binary = tool->binary.string();
        return "";
    }

    std::optional<reachabletool> tool;

    // Starts the tool and sends it `signal` as soon as it creates the
    // temporary file of `outname`, while it writes the table.
    toolrun interrupt(const std::vector<std::string>& args, const std::string& outname, int signal,
                      const runsetup& setup = {}) const {
        int watch = inotify_init1(IN_CLOEXEC);
        EXPECT_GE(watch, 0);
        EXPECT_GE(inotify_add_watch(watch, dir.c_str(), IN_CREATE), 0);
        pid_t child = starttool(args, dir, setup);
        // glibc 2.36 declares pidfd_open without C linkage for C++.
        auto ended = static_cast<int>(syscall(SYS_pidfd_open, child, 0));
        EXPECT_GE(ended, 0);
        std::string prefix = "." + outname + ".";
        bool sent = false;
        while (!sent) {
            pollfd waits[2] = {{watch, POLLIN, 0}, {ended, POLLIN, 0}};
            if (poll(waits, 2, -1) < 0) continue;
            if (waits[1].revents != 0) break;
            alignas(inotify_event) char events[4096];
            ssize_t got = read(watch, events, sizeof events);
            for (ssize_t at = 0; at < got;) {
                auto* event = reinterpret_cast<inotify_event*>(events + at);
                if (event->len > 0 && std::string(event->name).starts_with(prefix)) sent = kill(child, signal) == 0;
                at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
            }
        }
        EXPECT_TRUE(sent) << "the tool ended before it made a temporary file";
        close(ended);
        close(watch);
        return finishtool(child, dir);
    }
};

TEST_F(output, a_write_beyond_the_file_size_limit_keeps_the_old_file) {
    std::string table = widetable(60);
    put("t.txt", table);
    struct limitcase {
        std::string outname;
        std::optional<std::string> old;  // what is at the output before the run
    };
    for (const limitcase& c : std::vector<limitcase>{
             {"sub.txt", {}},
             {"sub.txt", "keep me"},
             {"t.txt", table},  // the input itself
         }) {
        SCOPED_TRACE(c.outname + (c.old ? " existing" : " new"));
        fs::remove(file("sub.txt"));
        if (c.old) put(c.outname, *c.old);
        runsetup setup;
        setup.inchild = [] {
            rlimit limit{4096, 4096};
            if (setrlimit(RLIMIT_FSIZE, &limit) != 0) _exit(125);
        };
        toolrun result = run({"-i", "t.txt", "-o", c.outname, "-n", "60"}, setup);
        EXPECT_EQ(result.status, 1);
        EXPECT_EQ(result.out, "ERROR: cannot write output file '" + c.outname + "': File too large\n");
        EXPECT_EQ(fs::exists(file(c.outname)), c.old.has_value());
        if (c.old) {
            EXPECT_EQ(slurp(c.outname), *c.old);
        }
        EXPECT_EQ(leftovers(dir), std::vector<std::string>{});
    }
}

// The table is read and checked to its end whatever the output meets: an
// error in its last value is what the user hears of, even after the output
// failed, and nothing of the table reaches an output that cannot be taken back.
TEST_F(output, a_late_table_error_wins_and_leaves_every_output_as_it_was) {
    std::string table = widetable(60);
    table = table.substr(0, table.rfind(' ')) + " x\n";
    put("t.txt", table);
    const std::string error = "ERROR: t.txt: line 61: expected a number, found 'x'\n";
    for (const char* jobs : {"1", "2", "8"}) {
        SCOPED_TRACE(jobs);
        // The file-size limit stops the writing long before the error.
        put("sub.txt", "keep me");
        runsetup setup;
        setup.inchild = [] {
            rlimit limit{4096, 4096};
            if (setrlimit(RLIMIT_FSIZE, &limit) != 0) _exit(125);
        };
        toolrun limited = run({"-i", "t.txt", "-o", "sub.txt", "-n", "60", "-j", jobs}, setup);
        EXPECT_EQ(limited.status, 1);
        EXPECT_EQ(limited.out, error);
        EXPECT_EQ(slurp("sub.txt"), "keep me");
        EXPECT_EQ(leftovers(dir), std::vector<std::string>{});

        // A pipe holds only the message.
        int pipeends[2];
        ASSERT_EQ(pipe(pipeends), 0);
        runsetup piped;
        piped.stdoutfd = pipeends[1];
        EXPECT_EQ(run({"-i", "t.txt", "-o", "/dev/stdout", "-n", "60", "-j", jobs}, piped).status, 1);
        close(pipeends[1]);
        std::string got;
        char bytes[4096];
        for (ssize_t part; (part = read(pipeends[0], bytes, sizeof bytes)) > 0;)
            got.append(bytes, static_cast<std::size_t>(part));
        close(pipeends[0]);
        EXPECT_EQ(got, error);
    }
}

// close() can be where a write is found to have failed; the old file stays.
TEST_F(output, a_close_that_fails_keeps_the_old_file) {
    put("table.txt", exampletable);
    for (const char* old : {"keep me", ""}) {
        SCOPED_TRACE(old);
        put("sub.txt", old);
        runsetup setup;
        setup.inchild = [] {
            setenv("LD_PRELOAD", SUBMATRIX_FAILCLOSE, 1);
            setenv("FAILCLOSE_MARKER", "/.sub.txt.", 1);
            // A sanitizer runtime must come first among the libraries; here it cannot.
            setenv("ASAN_OPTIONS", "verify_asan_link_order=0", 1);
        };
        toolrun result = run(with(exampleargs, "sub.txt"), setup);
        EXPECT_EQ(result.status, 1);
        EXPECT_EQ(result.out, "ERROR: cannot write output file 'sub.txt': Input/output error\n");
        EXPECT_EQ(slurp("sub.txt"), old);
        EXPECT_EQ(leftovers(dir), std::vector<std::string>{});
    }
}

TEST_F(output, a_signal_during_the_write_removes_the_temporary_file) {
    std::string table = widetable(1500);
    put("big.txt", table);
    struct signalcase {
        int signal;
        std::string outname;
        std::optional<std::string> old;
    };
    for (const signalcase& c : std::vector<signalcase>{
             {SIGTERM, "sub.txt", "keep me"},
             {SIGINT, "big.txt", table},  // the input itself
             {SIGHUP, "sub.txt", {}},
         }) {
        SCOPED_TRACE(std::string(strsignal(c.signal)) + " writing " + c.outname);
        fs::remove(file("sub.txt"));
        if (c.old) put(c.outname, *c.old);
        toolrun result = interrupt({"-i", "big.txt", "-o", c.outname, "-n", "1500"}, c.outname, c.signal);
        EXPECT_EQ(result.status, 128 + c.signal);
        EXPECT_EQ(fs::exists(file(c.outname)), c.old.has_value());
        if (c.old) {
            EXPECT_TRUE(slurp(c.outname) == *c.old);
        }
        EXPECT_EQ(leftovers(dir), std::vector<std::string>{});
    }
}

TEST_F(output, a_signal_ignored_at_the_start_stays_ignored) {
    put("big.txt", widetable(1500));
    std::vector<std::string> args{"-i", "big.txt", "-n", "1500", "-o"};
    ASSERT_EQ(run(with(args, "plain.txt")).status, 0);
    runsetup setup;
    setup.inchild = [] { signal(SIGTERM, SIG_IGN); };
    toolrun result = interrupt(with(args, "sub.txt"), "sub.txt", SIGTERM, setup);
    EXPECT_EQ(result.status, 0);
    EXPECT_TRUE(slurp("sub.txt") == slurp("plain.txt"));
    EXPECT_EQ(leftovers(dir), std::vector<std::string>{});
}

TEST_F(output, mode_and_owner_carry_over_and_a_new_file_follows_the_umask) {
    put("table.txt", exampletable);
    struct modecase {
        bool existing;
        mode_t mode;  // of the existing file
        uid_t owner;
        mode_t umask;
        mode_t wanted;
    };
    for (const modecase& c : std::vector<modecase>{
             {false, 0, 0, 022, 0644},
             {false, 0, 0, 077, 0600},
             {true, 0640, 0, 077, 0640},
             {true, 0604, nobody, 022, 0604},
             {true, 0755, 0, 022, 0755},
             // A change of owner clears the set-id bits; they are set again after it.
             {true, 02775, nobody, 022, 02775},
             {true, 04755, 0, 022, 04755},
             {true, 01644, 0, 077, 01644},
         }) {
        SCOPED_TRACE(testing::Message() << std::oct << "mode " << c.mode << " umask " << c.umask);
        fs::remove(file("sub.txt"));
        ino_t before = 0;
        if (c.existing) {
            put("sub.txt", "old");
            ASSERT_EQ(chown(file("sub.txt").c_str(), c.owner, c.owner), 0);
            ASSERT_EQ(chmod(file("sub.txt").c_str(), c.mode), 0);
            before = inodeof(file("sub.txt"));
        }
        runsetup setup;
        mode_t mask = c.umask;
        setup.inchild = [mask] { umask(mask); };
        ASSERT_EQ(run(with(exampleargs, "sub.txt"), setup).status, 0);
        struct stat status {};
        ASSERT_EQ(stat(file("sub.txt").c_str(), &status), 0);
        EXPECT_EQ(status.st_mode & 07777, c.wanted);
        EXPECT_EQ(status.st_uid, c.owner);
        EXPECT_EQ(status.st_gid, c.owner);
        if (c.existing) {
            EXPECT_NE(status.st_ino, before) << "not replaced";
        }
        EXPECT_EQ(slurp("sub.txt"), examplesub);
    }
}

// The temporary file holds the new rows for the whole run, so it must be no
// more open to others than the file it replaces: a file that is there gets
// one only its owner may read, a new one what the umask gives. The table comes
// through a FIFO, its header first and the rest once the temporary file is
// there, so that the file is seen while it is written.
TEST_F(output, the_temporary_file_is_no_more_readable_than_the_file_it_replaces) {
    struct temporarycase {
        std::optional<mode_t> old;  // the mode of the file replaced, if there is one
        mode_t umask;
        mode_t whilewritten;
        mode_t after;
    };
    for (const temporarycase& c : std::vector<temporarycase>{
             {0600, 022, 0600, 0600},
             {0644, 022, 0600, 0644},
             {{}, 022, 0644, 0644},
             {{}, 077, 0600, 0600},
         }) {
        SCOPED_TRACE(testing::Message() << std::oct << "old " << c.old.value_or(0) << " umask " << c.umask);
        fs::remove(file("sub.txt"));
        if (c.old) {
            put("sub.txt", "old");
            ASSERT_EQ(chmod(file("sub.txt").c_str(), *c.old), 0);
        }
        fs::remove(file("table.fifo"));
        ASSERT_EQ(mkfifo(file("table.fifo").c_str(), 0600), 0);
        runsetup setup;
        mode_t mask = c.umask;
        setup.inchild = [mask] { umask(mask); };
        pid_t child = starttool({"-i", "table.fifo", "-o", "sub.txt", "-n", "2", "-s", "7"}, dir, setup);
        int fifo = open(file("table.fifo").c_str(), O_WRONLY);
        ASSERT_GE(fifo, 0);
        std::size_t header = exampletable.find('\n') + 1;
        ASSERT_EQ(write(fifo, exampletable.data(), header), static_cast<ssize_t>(header));
        std::optional<mode_t> seen;
        for (int wait = 0; wait < 2000 && !seen; ++wait) {
            for (const std::string& name : leftovers(dir)) {
                struct stat status {};
                if (name.starts_with(".sub.txt.") && stat(file(name).c_str(), &status) == 0)
                    seen = status.st_mode & 07777;
            }
            if (!seen) usleep(10000);
        }
        std::size_t rest = exampletable.size() - header;
        EXPECT_EQ(write(fifo, exampletable.data() + header, rest), static_cast<ssize_t>(rest));
        close(fifo);
        toolrun result = finishtool(child, dir);
        ASSERT_TRUE(seen.has_value()) << "no temporary file was seen";
        EXPECT_EQ(*seen, c.whilewritten) << std::oct << *seen;
        EXPECT_EQ(result.status, 0) << result.out;
        struct stat status {};
        ASSERT_EQ(stat(file("sub.txt").c_str(), &status), 0);
        EXPECT_EQ(status.st_mode & 07777, c.after);
        EXPECT_EQ(slurp("sub.txt"), examplesub);
    }
}

TEST_F(output, symbolic_links_are_written_through_and_hard_links_broken) {
    put("table.txt", exampletable);
    fs::create_directory(file("real"));
    struct linkcase {
        std::vector<std::pair<std::string, std::string>> links;  // name, what it points to
        std::string target;
        bool existing;
    };
    for (const linkcase& c : std::vector<linkcase>{
             {{{"link.txt", "real/target.txt"}}, "real/target.txt", true},
             {{{"link.txt", "real/new.txt"}}, "real/new.txt", false},
             {{{"link.txt", "real/hop"}, {"real/hop", "target.txt"}}, "real/target.txt", true},
             {{{"link.txt", file("real/target.txt").string()}}, "real/target.txt", true},
         }) {
        SCOPED_TRACE(c.links.front().second);
        fs::remove(file("real/target.txt"));
        fs::remove(file("real/new.txt"));
        if (c.existing) put(c.target, "old");
        for (const auto& [name, pointsto] : c.links) {
            fs::remove(file(name));
            fs::create_symlink(pointsto, file(name));
        }
        ASSERT_EQ(run(with(exampleargs, "link.txt")).status, 0);
        for (const auto& [name, pointsto] : c.links) {
            EXPECT_TRUE(fs::is_symlink(file(name))) << name;
            EXPECT_EQ(fs::read_symlink(file(name)).string(), pointsto);
        }
        EXPECT_EQ(slurp(c.target), examplesub);
        EXPECT_EQ(leftovers(dir), std::vector<std::string>{});
        EXPECT_EQ(leftovers(file("real")), std::vector<std::string>{});
    }

    put("sub.txt", "old");
    fs::create_hard_link(file("sub.txt"), file("other.txt"));
    ASSERT_EQ(run(with(exampleargs, "sub.txt")).status, 0);
    EXPECT_EQ(slurp("sub.txt"), examplesub);
    EXPECT_EQ(slurp("other.txt"), "old");
}

// A reader waiting at a FIFO's end gets the sub-matrix, or, when the run
// fails, an empty stream that ends: never a wait for ever. The refusals of
// the command line touch no file, the FIFO neither.
TEST_F(output, a_fifos_reader_is_released_when_the_run_fails) {
    put("table.txt", exampletable);
    put("bad.txt", "2 name a b\n1 a 1 x\n2 b 3 4\n");
    ASSERT_EQ(mkfifo(file("out.fifo").c_str(), 0600), 0);
    struct fifocase {
        std::vector<std::string> args;
        std::string read;  // what the reader gets
        bool released;     // the run opens the FIFO at all
    };
    for (const fifocase& c : std::vector<fifocase>{
             {{"-i", "table.txt", "-n", "2", "-s", "7"}, examplesub, true},
             {{"-i", "bad.txt", "-n", "2"}, "", true},
             {{"-i", "absent.txt", "-n", "2"}, "", true},
             {{"-i", "table.txt", "-n", "-1"}, "", false},
         }) {
        SCOPED_TRACE(c.args[1] + " " + c.args[3]);
        // The reader: what it read, through a pipe back.
        int back[2];
        ASSERT_EQ(pipe(back), 0);
        pid_t reader = fork();
        if (reader == 0) {
            close(back[0]);
            int fd = open(file("out.fifo").c_str(), O_RDONLY);
            char bytes[4096];
            for (ssize_t got; fd >= 0 && (got = read(fd, bytes, sizeof bytes)) > 0;)
                if (write(back[1], bytes, static_cast<std::size_t>(got)) != got) _exit(2);
            _exit(0);
        }
        close(back[1]);
        std::vector<std::string> args = c.args;
        args.insert(args.end(), {"-o", "out.fifo"});
        toolrun result = run(args);
        EXPECT_EQ(result.status, c.read.empty() ? 1 : 0);
        auto ended = static_cast<int>(syscall(SYS_pidfd_open, reader, 0));
        pollfd wait{ended, POLLIN, 0};
        bool released = poll(&wait, 1, c.released ? 10000 : 300) == 1;
        close(ended);
        EXPECT_EQ(released, c.released);
        if (!released) {
            // Nothing opened the FIFO: the test lets its reader go.
            int fd = open(file("out.fifo").c_str(), O_WRONLY | O_NONBLOCK);
            if (fd >= 0) close(fd);
        }
        int status = 0;
        waitpid(reader, &status, 0);
        std::string got;
        char bytes[4096];
        for (ssize_t n; (n = read(back[0], bytes, sizeof bytes)) > 0;) got.append(bytes, static_cast<std::size_t>(n));
        close(back[0]);
        EXPECT_EQ(got, c.read);
    }
}

TEST_F(output, descriptors_are_written_at_their_own_offset) {
    put("table.txt", exampletable);
    for (const char* path : {"/dev/stdout", "/dev/fd/1", "/proc/self/fd/1"}) {
        SCOPED_TRACE(path);
        put("log.txt", "old\n");
        runsetup setup;
        setup.stdoutfd = open(file("log.txt").c_str(), O_WRONLY | O_APPEND);
        ASSERT_GE(setup.stdoutfd, 0);
        toolrun result = run(with(exampleargs, path), setup);
        close(setup.stdoutfd);
        EXPECT_EQ(result.status, 0);
        EXPECT_EQ(slurp("log.txt"), "old\n" + examplesub);
    }

    int pipeends[2];
    ASSERT_EQ(pipe(pipeends), 0);
    runsetup setup;
    setup.stdoutfd = pipeends[1];
    EXPECT_EQ(run(with(exampleargs, "/dev/stdout"), setup).status, 0);
    close(pipeends[1]);
    char piped[256];
    ssize_t got = read(pipeends[0], piped, sizeof piped);
    close(pipeends[0]);
    EXPECT_EQ(std::string(piped, got > 0 ? static_cast<std::size_t>(got) : 0), examplesub);

    struct devicecase {
        std::string path;
        int status;
        std::string out;
    };
    for (const devicecase& c : std::vector<devicecase>{
             {"/dev/null", 0, ""},
             {"/dev/full", 1, "ERROR: cannot write output file '/dev/full': No space left on device\n"},
             {"/dev/stdin", 1, "ERROR: cannot write output file '/dev/stdin': Bad file descriptor\n"},
             // As opening /dev/fd/9 says when 9 is not open.
             {"/dev/fd/9", 1, "ERROR: cannot write output file '/dev/fd/9': No such file or directory\n"},
         }) {
        SCOPED_TRACE(c.path);
        runsetup closed;
        closed.inchild = [] { close(9); };
        toolrun result = run(with(exampleargs, c.path), closed);
        EXPECT_EQ(result.status, c.status);
        EXPECT_EQ(result.out, c.out);
    }
}

TEST_F(output, a_wrong_output_folder_is_reported_before_the_table_is_read) {
    put("file.txt", "x");
    fs::create_symlink("nofolder/sub.txt", file("dangling"));
    for (const auto& [path, reason] : std::vector<std::pair<std::string, std::string>>{
             {"absent/sub.txt", "No such file or directory"},
             {"file.txt/sub.txt", "Not a directory"},
             {"dangling", "No such file or directory"},
         }) {
        SCOPED_TRACE(path);
        // The input is missing too, yet the output is what is reported.
        toolrun result = run({"-i", "absent.txt", "-o", path});
        EXPECT_EQ(result.status, 1);
        EXPECT_EQ(result.out, "ERROR: cannot write output file '" + path + "': " + reason + "\n");
    }
    EXPECT_EQ(slurp("file.txt"), "x");
    EXPECT_FALSE(fs::exists(file("absent")));
}

// An output that can never be written (no temporary file beside it, and the
// output itself not to be opened for writing) is reported as soon as the
// table is opened, before its records are read: a table that stalls after
// its header does not hold the run up, and a bad table's error does not hide it.
TEST_F(output, an_output_that_can_never_be_written_is_reported_before_the_records_are_read) {
    runsetup setup;
    if (std::string reason = unprivileged(setup); !reason.empty()) GTEST_SKIP() << reason;
    fs::create_directory(file("ro"));
    ASSERT_EQ(chmod(file("ro").c_str(), 0555), 0);
    fs::create_directory(file("own"));
    ASSERT_EQ(chown(file("own").c_str(), nobody, nobody), 0);
    fs::create_directory(file("own/folder"));
    ASSERT_EQ(chown(file("own/folder").c_str(), nobody, nobody), 0);
    put("bad.txt", "2 name a b\n1 a 1 x\n2 b 3 4\n");
    ASSERT_EQ(chmod(file("bad.txt").c_str(), 0644), 0);
    struct nevercase {
        std::string path;
        std::string reason;
    };
    for (const nevercase& c : std::vector<nevercase>{
             {"ro/o.txt", "Permission denied"},
             {"own/folder", "Is a directory"},
         }) {
        SCOPED_TRACE(c.path);
        // A bad table, whose error would win over any trouble met later.
        toolrun bad = run({"-i", "bad.txt", "-o", c.path, "-n", "2"}, setup);
        EXPECT_EQ(bad.status, 1);
        EXPECT_EQ(bad.out, "ERROR: cannot write output file '" + c.path + "': " + c.reason + "\n");
        // A table that stalls after its header: the run ends all the same.
        fs::remove(file("table.fifo"));
        ASSERT_EQ(mkfifo(file("table.fifo").c_str(), 0666), 0);
        ASSERT_EQ(chmod(file("table.fifo").c_str(), 0666), 0);
        pid_t child = starttool({"-i", "table.fifo", "-o", c.path, "-n", "2"}, dir, setup);
        int fifo = open(file("table.fifo").c_str(), O_WRONLY);
        ASSERT_GE(fifo, 0);
        const std::string header = "2 name a b\n1 a 1 2\n";
        ASSERT_EQ(write(fifo, header.data(), header.size()), static_cast<ssize_t>(header.size()));
        // glibc 2.36 declares pidfd_open without C linkage for C++.
        auto ended = static_cast<int>(syscall(SYS_pidfd_open, child, 0));
        pollfd wait{ended, POLLIN, 0};
        EXPECT_EQ(poll(&wait, 1, 10000), 1) << "the run waited for the rest of the table";
        close(ended);
        close(fifo);
        toolrun stalled = finishtool(child, dir);
        EXPECT_EQ(stalled.status, 1);
        EXPECT_EQ(stalled.out, "ERROR: cannot write output file '" + c.path + "': " + c.reason + "\n");
    }
    EXPECT_EQ(leftovers(file("ro")), std::vector<std::string>{});
    EXPECT_FALSE(fs::exists(file("ro/o.txt")));
}

TEST_F(output, refusals_and_writing_in_place_as_an_unprivileged_user) {
    runsetup setup;
    if (std::string reason = unprivileged(setup); !reason.empty()) GTEST_SKIP() << reason;
    put("table.txt", exampletable);
    // "own" is the user's, so a rename there would succeed; "sticky" is
    // everyone's but refuses to rename over root's files; the user may not
    // create files in "locked".
    fs::create_directory(file("own"));
    ASSERT_EQ(chown(file("own").c_str(), nobody, nobody), 0);
    fs::create_directory(file("sticky"));
    ASSERT_EQ(chmod(file("sticky").c_str(), 01777), 0);
    fs::create_directory(file("locked"));
    struct usercase {
        std::string path;
        uid_t owner;
        mode_t mode;
        bool isinput;
        std::string reason;  // empty when the table is written in place
    };
    for (const usercase& c : std::vector<usercase>{
             {"own/readonly.txt", nobody, 0444, false, "Permission denied"},
             {"sticky/roots.txt", 0, 0666, false, ""},
             {"sticky/roots.txt", 0, 0666, true, "Operation not permitted"},
             {"locked/users.txt", nobody, 0644, false, ""},
             {"locked/users.txt", nobody, 0644, true, "Permission denied"},
         }) {
        SCOPED_TRACE(c.path + (c.isinput ? " as the input" : ""));
        std::string old = c.isinput ? exampletable : std::string("keep me");
        put(c.path, old);
        ASSERT_EQ(chown(file(c.path).c_str(), c.owner, c.owner), 0);
        ASSERT_EQ(chmod(file(c.path).c_str(), c.mode), 0);
        ino_t before = inodeof(file(c.path));
        toolrun result = run({"-i", c.isinput ? c.path : "table.txt", "-o", c.path, "-n", "2", "-s", "7"}, setup);
        if (c.reason.empty()) {
            EXPECT_EQ(result.status, 0);
            EXPECT_EQ(result.out, "");
            EXPECT_EQ(slurp(c.path), examplesub);
        } else {
            EXPECT_EQ(result.status, 1);
            EXPECT_EQ(result.out, "ERROR: cannot write output file '" + c.path + "': " + c.reason + "\n");
            EXPECT_EQ(slurp(c.path), old);
        }
        EXPECT_EQ(inodeof(file(c.path)), before);
        EXPECT_EQ(leftovers(file(fs::path(c.path).parent_path().string())), std::vector<std::string>{});
        fs::remove(file(c.path));
    }
}

// A user may not give a file to another owner, but may give it any group of
// their own: a file of root's, of a group the user is in, keeps that group
// when the user replaces it.
TEST_F(output, the_group_carries_over_where_the_owner_cannot) {
    runsetup setup;
    if (std::string reason = unprivileged(setup); !reason.empty()) GTEST_SKIP() << reason;
    constexpr gid_t users = 100;
    setup.inchild = [] {
        gid_t groups[] = {users};
        if (setgroups(1, groups) != 0 || setresgid(nobody, nobody, nobody) != 0 ||
            setresuid(nobody, nobody, nobody) != 0)
            _exit(125);
    };
    put("table.txt", exampletable);
    fs::create_directory(file("own"));
    ASSERT_EQ(chown(file("own").c_str(), nobody, nobody), 0);
    put("own/sub.txt", "old");
    ASSERT_EQ(chown(file("own/sub.txt").c_str(), 0, users), 0);
    ASSERT_EQ(chmod(file("own/sub.txt").c_str(), 0664), 0);
    ino_t before = inodeof(file("own/sub.txt"));
    toolrun result = run({"-i", "table.txt", "-o", "own/sub.txt", "-n", "2", "-s", "7"}, setup);
    if (result.status == 125) GTEST_SKIP() << "a child cannot join group 100";
    EXPECT_EQ(result.status, 0) << result.out;
    struct stat status {};
    ASSERT_EQ(stat(file("own/sub.txt").c_str(), &status), 0);
    EXPECT_NE(status.st_ino, before) << "not replaced";
    EXPECT_EQ(status.st_uid, nobody);
    EXPECT_EQ(status.st_gid, users);
    EXPECT_EQ(status.st_mode & 07777, 0664u);
    EXPECT_EQ(slurp("own/sub.txt"), examplesub);
}

TEST_F(output, a_bind_mounted_output_is_written_in_place_unless_it_is_the_input) {
    put("table.txt", exampletable);
    // The mount is made in the child, in a mount namespace of its own, and
    // ends with it; a child that cannot make one exits 125.
    runsetup setup;
    std::string source = file("source.txt").string(), mounted = file("mounted.txt").string();
    setup.inchild = [source, mounted] {
        if (unshare(CLONE_NEWNS) != 0 || mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
            mount(source.c_str(), mounted.c_str(), nullptr, MS_BIND, nullptr) != 0)
            _exit(125);
    };
    struct mountcase {
        bool isinput;
        std::string out;
        std::string source;  // what the mounted file holds after the run
    };
    for (const mountcase& c : std::vector<mountcase>{
             {false, "", examplesub},
             {true, "ERROR: cannot write output file 'mounted.txt': Device or resource busy\n", exampletable},
         }) {
        SCOPED_TRACE(c.isinput ? "the input" : "another file");
        put("source.txt", exampletable);
        put("mounted.txt", "under the mount");
        toolrun result = run({"-i", c.isinput ? "mounted.txt" : "table.txt", "-o", "mounted.txt", "-n", "2", "-s", "7"},
                             setup);
        if (result.status == 125) GTEST_SKIP() << "no mount namespace can be made here";
        EXPECT_EQ(result.status, c.isinput ? 1 : 0);
        EXPECT_EQ(result.out, c.out);
        EXPECT_EQ(slurp("source.txt"), c.source);
        EXPECT_EQ(slurp("mounted.txt"), "under the mount");
        EXPECT_EQ(leftovers(dir), std::vector<std::string>{});
    }
}

// Where the rename is refused, the new table is copied over the old file in
// place. Room for it is reserved first, so a disk that the old file and the
// temporary one fill up is found before the old file is touched; a file
// system that cannot reserve room is written in place as it always was.
TEST_F(output, a_refused_rename_writes_in_place_only_once_the_room_is_reserved) {
    runsetup setup;
    if (std::string reason = unprivileged(setup); !reason.empty()) GTEST_SKIP() << reason;
    put("mid.txt", widetable(270));
    std::vector<std::string> args{"-i", "mid.txt", "-n", "270", "-s", "1", "-o"};
    ASSERT_EQ(run(with(args, "fresh.txt")).status, 0);
    std::string fresh = slurp("fresh.txt");
    constexpr std::size_t megabyte = 1024 * 1024;
    // 1 MB holds the old file and the temporary one, not the new table in place beside them.
    ASSERT_LT(400 * 1024 + fresh.size(), megabyte - 16 * 1024);
    ASSERT_GT(2 * fresh.size(), megabyte);
    struct diskcase {
        const char* type;
        const char* options;
        std::size_t oldsize;
        bool fits;
    };
    for (const diskcase& c : std::vector<diskcase>{
             {"tmpfs", "size=1M,mode=1777", 400 * 1024, false},
             {"tmpfs", "size=4M,mode=1777", 600 * 1024, true},  // an old file longer than the new table
             {"ramfs", "mode=1777", 400 * 1024, true},          // cannot reserve room
         }) {
        SCOPED_TRACE(testing::Message() << c.type << " " << c.options << ", old file of " << c.oldsize);
        scratchmount small(file("small"), c.type, c.options);
        if (!small.made) GTEST_SKIP() << "no " << c.type << " can be mounted here";
        std::string old(c.oldsize, 'o');
        put("small/out.txt", old);
        ASSERT_EQ(chmod(file("small/out.txt").c_str(), 0666), 0);
        ino_t before = inodeof(file("small/out.txt"));
        toolrun result = run(with(args, "small/out.txt"), setup);
        if (c.fits) {
            EXPECT_EQ(result.status, 0);
            EXPECT_EQ(result.out, "");
        } else {
            EXPECT_EQ(result.status, 1);
            EXPECT_EQ(result.out, "ERROR: cannot write output file 'small/out.txt': No space left on device\n");
        }
        // Compared as a whole, not printed: they are hundreds of kilobytes.
        std::string after = slurp("small/out.txt");
        EXPECT_TRUE(after == (c.fits ? fresh : old)) << "it holds " << after.size() << " bytes";
        EXPECT_EQ(inodeof(file("small/out.txt")), before);
        EXPECT_EQ(leftovers(file("small")), std::vector<std::string>{});
    }
}

// Where no temporary file can be made, the old file is opened in place and
// kept until the caller has reserved room for the whole output: one that does
// not fit leaves it as it was. A tmpfs of two inodes, its root and the old
// file, has no room for a temporary file even for root.
TEST_F(output, an_output_opened_in_place_keeps_the_old_file_until_room_is_reserved) {
    scratchmount small(file("small"), "tmpfs", "size=1M,nr_inodes=2");
    if (!small.made) GTEST_SKIP() << "no tmpfs can be mounted here";
    std::string path = file("small/out.txt").string();
    std::string old(400 * 1024, 'o'), fresh(100 * 1024, 'n'), large(2 * 1024 * 1024, 'l');
    // No temporary file fits beside it: the bytes are held, and written over
    // the old file only once room for all of them is reserved.
    struct reservecase {
        std::string name;
        const std::string* bytes;
        rlim_t sizelimit;  // while the held bytes are written
        int before;        // the error the caller ends with, or 0
        int wanted;
    };
    const std::string empty;
    for (const reservecase& c : std::vector<reservecase>{
             {"more than the disk holds", &large, RLIM_INFINITY, 0, ENOSPC},
             {"beyond the file-size limit", &fresh, 64 * 1024, 0, EFBIG},
             {"an error before the end", &fresh, RLIM_INFINITY, EIO, EIO},
             {"shorter than the old file", &fresh, RLIM_INFINITY, 0, 0},
             {"empty", &empty, RLIM_INFINITY, 0, 0},
         }) {
        SCOPED_TRACE(c.name);
        putfile(path, old);
        outputfile out;
        ASSERT_EQ(openoutput(resolvetarget(path), {}, out), 0);
        EXPECT_TRUE(out.temporary.empty());
        EXPECT_TRUE(out.held);
        ASSERT_EQ(writeoutput(out, c.bytes->data(), c.bytes->size()), 0);
        EXPECT_EQ(slurpfile(path), old);
        rlimit limit{};
        getrlimit(RLIMIT_FSIZE, &limit);
        rlimit writing{c.sizelimit, limit.rlim_max};
        setrlimit(RLIMIT_FSIZE, &writing);
        int closed = closeoutput(out, c.before);
        setrlimit(RLIMIT_FSIZE, &limit);
        EXPECT_EQ(closed, c.wanted);
        std::string after = slurpfile(path);
        EXPECT_TRUE(after == (c.wanted != 0 ? old : *c.bytes)) << "it holds " << after.size() << " bytes";
        EXPECT_EQ(leftovers(file("small")), std::vector<std::string>{});
    }

    // The tool writes there whole.
    put("table.txt", exampletable);
    putfile(path, old);
    toolrun result = run(with(exampleargs, "small/out.txt"));
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(result.out, "");
    EXPECT_EQ(slurp("small/out.txt"), examplesub);
}

// Past a few megabytes, the text held for an output that takes it only at the
// end (here the process's standard output, named as /dev/stdout) goes to an
// unlinked scratch file in /tmp, so a late table error still writes nothing
// there; a /tmp too full for it is reported.
TEST_F(output, held_text_past_a_few_megabytes_goes_to_a_scratch_file_in_tmp) {
    put("wide.txt", onestable(1600));
    put("late.txt", onestable(1600, "x"));
    ASSERT_EQ(run({"-i", "wide.txt", "-o", "sub.txt", "-n", "1600"}).status, 0);
    const std::string sub = slurp("sub.txt");
    ASSERT_GT(sub.size(), std::size_t{4} << 20);
    struct scratchcase {
        const char* table;
        const char* tmp;  // the options of the tmpfs mounted at /tmp
        std::string out;  // the sub-matrix, or the message
    };
    for (const scratchcase& c : std::vector<scratchcase>{
             {"wide.txt", "size=64M", sub},
             {"late.txt", "size=64M", "ERROR: late.txt: line 1601: expected a number, found 'x'\n"},
             {"wide.txt", "size=1M", "ERROR: cannot write temporary file in '/tmp': No space left on device\n"},
             {"late.txt", "size=1M", "ERROR: late.txt: line 1601: expected a number, found 'x'\n"},
         }) {
        for (const char* jobs : {"1", "8"}) {
            SCOPED_TRACE(testing::Message() << c.table << ", /tmp of " << c.tmp << ", -j " << jobs);
            runsetup setup;
            setup.inchild = privatetmp(0, c.tmp);
            toolrun result = run({"-i", c.table, "-o", "/dev/stdout", "-n", "1600", "-j", jobs}, setup);
            if (result.status == 125) GTEST_SKIP() << "no mount namespace can be made here";
            EXPECT_EQ(result.status, c.out == sub ? 0 : 1);
            // Compared as a whole, not printed: the sub-matrix is megabytes.
            EXPECT_TRUE(result.out == c.out) << result.out.substr(0, 200);
        }
    }
}

// The scratch file is never linked into /tmp and has mode 0600 whatever the
// umask: no one else can read the sub-matrix on its way.
TEST_F(output, the_scratch_file_is_unlinked_and_only_its_owner_may_read_it) {
    const std::string table = onestable(1600);
    ASSERT_EQ(mkfifo(file("table.fifo").c_str(), 0600), 0);
    runsetup setup;
    setup.inchild = [] { umask(0); };
    pid_t child = starttool({"-i", "table.fifo", "-o", "/dev/null", "-n", "1600", "-j", "1"}, dir, setup);
    int fifo = open(file("table.fifo").c_str(), O_WRONLY);
    ASSERT_GE(fifo, 0);
    // All but the last row: far more text than is held in memory.
    std::size_t most = table.rfind('\n', table.size() - 2) + 1;
    ASSERT_EQ(write(fifo, table.data(), most), static_cast<ssize_t>(most));
    std::optional<mode_t> seen;
    std::string name;
    fs::path descriptors = fs::path("/proc") / std::to_string(child) / "fd";
    for (int wait = 0; wait < 2000 && !seen; ++wait) {
        std::error_code failed;
        for (const fs::directory_entry& entry : fs::directory_iterator(descriptors, failed)) {
            std::string target = fs::read_symlink(entry.path(), failed).string();
            struct stat status {};
            if (target.starts_with("/tmp/") && stat(entry.path().c_str(), &status) == 0) {
                seen = status.st_mode & 07777;
                name = target;
            }
        }
        if (!seen) usleep(10000);
    }
    std::size_t rest = table.size() - most;
    EXPECT_EQ(write(fifo, table.data() + most, rest), static_cast<ssize_t>(rest));
    close(fifo);
    toolrun result = finishtool(child, dir);
    EXPECT_EQ(result.status, 0) << result.out;
    ASSERT_TRUE(seen.has_value()) << "no scratch file was seen";
    EXPECT_EQ(*seen, mode_t{0600}) << std::oct << *seen;
    EXPECT_TRUE(name.ends_with(" (deleted)")) << name;
}

// The sanitizers cannot start under an address-space limit.
#if !defined(__SANITIZE_ADDRESS__) && !defined(__SANITIZE_THREAD__)
// The held text is bounded by /tmp, not by memory: 12.5 MB of it pass under
// a 16 MB limit. Where no scratch file can be had, it is held in memory,
// which the limit refuses.
TEST_F(output, held_text_needs_no_memory_of_its_own_unless_no_scratch_file_can_be_had) {
    put("wide.txt", onestable(2500));
    ASSERT_EQ(run({"-i", "wide.txt", "-o", "sub.txt", "-n", "2500", "-j", "1"}).status, 0);
    const std::string sub = slurp("sub.txt");
    for (unsigned long flags : {0ul, static_cast<unsigned long>(MS_RDONLY)}) {
        SCOPED_TRACE(flags == 0 ? "a /tmp to write" : "a read-only /tmp");
        runsetup setup;
        setup.memorylimit = rlim_t{16} << 20;
        setup.inchild = privatetmp(flags, "size=64M");
        toolrun result = run({"-i", "wide.txt", "-o", "/dev/stdout", "-n", "2500", "-j", "1"}, setup);
        if (result.status == 125) GTEST_SKIP() << "no mount namespace can be made here";
        EXPECT_EQ(result.status, flags == 0 ? 0 : 1);
        if (flags == 0)
            EXPECT_TRUE(result.out == sub) << result.out.substr(0, 200);
        else
            EXPECT_EQ(result.out, "ERROR: not enough memory for the sub-matrix of 2500 items\n");
    }
}
#endif

}  // namespace
