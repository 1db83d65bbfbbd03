/*
 * Forks a child that redirects its streams and becomes the tool, then waits for it and collects
 * status and output. Both steps need the same folder, where .stdout and .stderr carry the output
 * between them, so runs in one folder must not overlap.
 */
#include "toolrun.hpp"

#include <fcntl.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

namespace fs = std::filesystem;

pid_t starttool(const std::vector<std::string>& args, const fs::path& folder, const runsetup& setup) {
    fs::path outpath = folder / ".stdout", errpath = folder / ".stderr";
    pid_t child = fork();
    if (child == 0) {
        // Relative paths opened below resolve inside the folder, so the folder itself should be
        // absolute.
        if (chdir(folder.c_str()) != 0) _exit(126);
        int in = open(setup.stdinpath.c_str(), O_RDONLY);
        // The descriptor wins over the path, and a given path must already exist.
        int out = setup.stdoutfd >= 0       ? setup.stdoutfd
                  : setup.stdoutpath.empty() ? open(outpath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600)
                                             : open(setup.stdoutpath.c_str(), O_WRONLY);
        int err = open(errpath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        if (in < 0 || out < 0 || err < 0 || dup2(in, 0) < 0 || dup2(out, 1) < 0 || dup2(err, 2) < 0) _exit(126);
        if (setup.memorylimit != 0) {
            rlimit limit{setup.memorylimit, setup.memorylimit};
            if (setrlimit(RLIMIT_AS, &limit) != 0) _exit(126);
        }
        const char* binary = setup.binary.empty() ? SUBMATRIX_BINARY : setup.binary.c_str();
        // Opened before the child's own setup, which may mount over the folder it lies in.
        int program = open(binary, O_PATH | O_CLOEXEC);
        if (setup.inchild) setup.inchild();
        std::vector<char*> argv{const_cast<char*>(binary)};
        for (const std::string& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
        argv.push_back(nullptr);
        // Starts the already open file, and returns only on failure; the path is then tried.
        if (program >= 0) syscall(SYS_execveat, program, "", argv.data(), environ, AT_EMPTY_PATH);
        execv(binary, argv.data());
        // _exit keeps the child from flushing stdio buffers copied from the test.
        _exit(127);
    }
    return child;
}

toolrun finishtool(pid_t child, const fs::path& folder) {
    fs::path outpath = folder / ".stdout", errpath = folder / ".stderr";
    int status = 0;
    waitpid(child, &status, 0);
    // A tool killed by signal 9 gives 137. With output sent elsewhere, .stdout is normally absent
    // and reads as empty.
    toolrun result{WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status), slurpfile(outpath),
                   slurpfile(errpath)};
    fs::remove(outpath);
    fs::remove(errpath);
    return result;
}

toolrun runtool(const std::vector<std::string>& args, const fs::path& folder, const runsetup& setup) {
    return finishtool(starttool(args, folder, setup), folder);
}
