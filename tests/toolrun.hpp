// Runs the built tool from a test, in a folder of its own.
#pragma once

#include <sys/resource.h>
#include <sys/types.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "support.hpp"

struct toolrun {
    int status;       // the exit status, or 128 + the signal that ended it
    std::string out;  // standard output
    std::string err;  // standard error
};

// How a run is started: what it reads as standard input, a cap on its
// address space (0 for none), a path or a descriptor to take as standard
// output instead of a file that the result then holds (empty and -1 for that
// file), what to do in the child just before the tool is started (limits,
// users, signals; it may _exit to report that it could not), and the tool to
// start (empty for the one built, which another user may not reach).
struct runsetup {
    std::string stdinpath = "/dev/null";
    rlim_t memorylimit = 0;
    std::string stdoutpath;
    int stdoutfd = -1;
    std::function<void()> inchild = nullptr;
    std::string binary = "";
};

// Runs the tool in `folder` with these arguments.
toolrun runtool(const std::vector<std::string>& args, const std::filesystem::path& folder,
                const runsetup& setup = {});

// The same in two steps, for a test that acts while the tool runs.
pid_t starttool(const std::vector<std::string>& args, const std::filesystem::path& folder,
                const runsetup& setup = {});
toolrun finishtool(pid_t child, const std::filesystem::path& folder);
