// Runs the built tool from a test, in a folder of its own.
#pragma once

#include <sys/resource.h>

#include <filesystem>
#include <string>
#include <vector>

#include "support.hpp"

struct toolrun {
    int status;       // the exit status, or 128 + the signal that ended it
    std::string out;  // standard output
    std::string err;  // standard error
};

// How a run is started: what it reads as standard input, a cap on its address
// space (0 for none), and where its standard output goes (empty: caught in
// toolrun.out).
struct runsetup {
    std::string stdinpath = "/dev/null";
    rlim_t memorylimit = 0;
    std::string stdoutpath;
};

// Runs the tool in `folder` with these arguments.
toolrun runtool(const std::vector<std::string>& args, const std::filesystem::path& folder,
                const runsetup& setup = {});
