// libFuzzer target: arbitrary bytes as a matrix table, read, subsampled and
// written as the tool does it, and checked against the reference reader.
//
// The input is a count byte, four seed bytes and the table (decodefuzzinput).
// Every input must give either the same failure as the reference or the
// sub-matrix of the table's own rows and values, on both row loops; and
// wherever a number may start, scaninteger and scandouble must agree with the
// reference's reading.
#include <sys/mman.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "reference.hpp"
#include "numbers/valuewindow.hpp"

namespace {

// The sub-matrix goes to a file in memory, named by its /proc path.
int outfd() {
    static const int fd = [] {
        int made = memfd_create("reader_fuzz_sub", 0);
        if (made < 0) {
            std::perror("memfd_create");
            std::abort();
        }
        return made;
    }();
    return fd;
}

// The output writes such a path through the descriptor at its offset, never
// truncating it, so each run starts from an empty file.
const std::string& freshoutput() {
    static const std::string path = "/proc/self/fd/" + std::to_string(outfd());
    if (ftruncate(outfd(), 0) != 0 || lseek(outfd(), 0, SEEK_SET) != 0) {
        std::perror("emptying the output");
        std::abort();
    }
    return path;
}

bool isspacechar(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f'; }

[[noreturn]] void fail(const std::string& problem) {
    std::fprintf(stderr, "%s\n", problem.c_str());
    std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
    // The table is a std::string, so the scanners find a NUL after its last byte.
    fuzzinput input = decodefuzzinput(std::string_view(reinterpret_cast<const char*>(data), size));
    // The AVX2 row loops where the processor has them, then the portable ones.
    for (bool wide : {true, false}) {
        allowwide(wide);
        if (std::string problem = checkrun(input.table, input.count, input.seed, freshoutput()); !problem.empty())
            fail(problem);
    }
    allowwide(true);
    // Numbers start fields, and follow glued numbers at a sign or a point.
    const std::string& table = input.table;
    for (std::size_t at = 0; at < table.size(); ++at) {
        char c = table[at];
        bool fieldstart = !isspacechar(c) && (at == 0 || isspacechar(table[at - 1]));
        if (!fieldstart && c != '+' && c != '-' && c != '.') continue;
        if (std::string problem = checknumbers(std::string_view(table).substr(at)); !problem.empty()) fail(problem);
    }
    return 0;
}
