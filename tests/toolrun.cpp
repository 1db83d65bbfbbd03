#include "toolrun.hpp"

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

namespace fs = std::filesystem;

toolrun runtool(const std::vector<std::string>& args, const fs::path& folder, const runsetup& setup) {
    fs::path caught = folder / ".stdout", errpath = folder / ".stderr";
    fs::path outpath = setup.stdoutpath.empty() ? caught : fs::path(setup.stdoutpath);
    pid_t child = fork();
    if (child == 0) {
        if (chdir(folder.c_str()) != 0) _exit(126);
        int in = open(setup.stdinpath.c_str(), O_RDONLY);
        int out = open(outpath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        int err = open(errpath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        if (in < 0 || out < 0 || err < 0 || dup2(in, 0) < 0 || dup2(out, 1) < 0 || dup2(err, 2) < 0) _exit(126);
        if (setup.memorylimit != 0) {
            rlimit limit{setup.memorylimit, setup.memorylimit};
            if (setrlimit(RLIMIT_AS, &limit) != 0) _exit(126);
        }
        std::vector<char*> argv{const_cast<char*>(SUBMATRIX_BINARY)};
        for (const std::string& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
        argv.push_back(nullptr);
        execv(SUBMATRIX_BINARY, argv.data());
        _exit(127);
    }
    int status = 0;
    waitpid(child, &status, 0);
    toolrun result{WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status),
                   setup.stdoutpath.empty() ? slurpfile(caught) : "", slurpfile(errpath)};
    fs::remove(caught);
    fs::remove(errpath);
    return result;
}
