// Writes a deterministic square distance table of N items to standard output,
// spelled the way real tables are: zeros on the diagonal and elsewhere,
// 17-digit values as programs print them, short fixed and scientific values,
// and a share of negatives.
//   maketable N > table.txt
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

// splitmix64: a small generator that gives the same table on every machine.
uint64_t nextrandom(uint64_t& state) {
    uint64_t z = (state += 0x9e3779b97f4a7c15ULL);
    z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ULL;
    z = (z ^ (z >> 27)) * 0x94d049bb133111ebULL;
    return z ^ (z >> 31);
}

double unit(uint64_t& state) { return static_cast<double>(nextrandom(state) >> 11) * 0x1.0p-53; }

int spellvalue(char* out, std::size_t room, uint64_t& state, bool diagonal) {
    if (diagonal) return std::snprintf(out, room, "0");
    uint64_t kind = nextrandom(state) % 100;
    double value = unit(state);
    if (kind < 25) return std::snprintf(out, room, "0");
    if (kind < 50) return std::snprintf(out, room, "%.17g", value);
    if (kind < 75) return std::snprintf(out, room, "%.4f", value * 100.0);
    if (kind < 90) return std::snprintf(out, room, "%.5e", value * 1e-3);
    return std::snprintf(out, room, "-%.3g", value * 10.0);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fputs("usage: maketable N\n", stderr);
        return 2;
    }
    long n = std::strtol(argv[1], nullptr, 10);
    uint64_t state = 20261218;
    std::vector<char> line;
    std::string header = std::to_string(n) + "\tname";
    for (long j = 0; j < n; ++j) header += "\titem" + std::to_string(j);
    header += "\n";
    std::fputs(header.c_str(), stdout);
    line.resize(static_cast<std::size_t>(n) * 32 + 64);
    for (long i = 0; i < n; ++i) {
        std::size_t at = static_cast<std::size_t>(std::snprintf(line.data(), 64, "%ld\titem%ld", 1000 + i, i));
        for (long j = 0; j < n; ++j) {
            line[at++] = '\t';
            at += static_cast<std::size_t>(spellvalue(line.data() + at, 32, state, i == j));
        }
        line[at++] = '\n';
        std::fwrite(line.data(), 1, at, stdout);
    }
    return std::fflush(stdout) == 0 ? 0 : 1;
}
