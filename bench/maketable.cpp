// Writes a deterministic square distance table of N items to standard output,
// spelled the way real tables are: zeros on the diagonal and elsewhere,
// 17-digit values as programs print them, short fixed and scientific values,
// and a share of negatives.
//   maketable N [table|lsmat|phylip|phylip-lower] > table.txt
// table, the default, is the tool's own layout, with integer identifiers and
// names. lsmat, phylip (square) and phylip-lower (each row's values before
// the diagonal) label the items i0, i1, ... and hold one symmetric matrix,
// the same text at (i, j) as at (j, i), so that the lower triangle and the
// square are the same matrix and the tool's outputs of them can be compared
// byte for byte. That matrix is not the table layout's, which is drawn row
// after row from one generator and is not symmetric: its bytes are kept as
// they were, since tables made before are compared with them.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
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

// The value of the pair {i, j}, from a generator seeded by the pair alone,
// whichever of the two comes first, so that (i, j) and (j, i) are spelled
// alike and a row needs no row before it.
int spellpair(char* out, std::size_t room, long i, long j) {
    uint64_t low = static_cast<uint64_t>(i < j ? i : j);
    uint64_t high = static_cast<uint64_t>(i < j ? j : i);
    uint64_t seed = 20261218;
    uint64_t state = nextrandom(seed) ^ (low << 32 | high);
    return spellvalue(out, room, state, i == j);
}

enum class layout { table, lsmat, phylip, phyliplower };

// The layout the table was written in before there were others, with the
// values drawn from one generator row after row: kept byte for byte.
void writetable(long n) {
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
}

// lsmat: a header of the labels after a tab, then each label and its row,
// tab-separated. PHYLIP: the count alone on its line, then each name and its
// row, space-separated; the lower triangle's row i holds its first i values,
// none for the first row.
void writelabelled(long n, layout as) {
    if (as == layout::lsmat) {
        std::string header;
        for (long j = 0; j < n; ++j) header += "\ti" + std::to_string(j);
        header += "\n";
        std::fputs(header.c_str(), stdout);
    } else {
        std::printf("%ld\n", n);
    }
    char separator = as == layout::lsmat ? '\t' : ' ';
    std::vector<char> line(static_cast<std::size_t>(n) * 32 + 64);
    for (long i = 0; i < n; ++i) {
        std::size_t at = static_cast<std::size_t>(std::snprintf(line.data(), 64, "i%ld", i));
        long values = as == layout::phyliplower ? i : n;
        for (long j = 0; j < values; ++j) {
            line[at++] = separator;
            at += static_cast<std::size_t>(spellpair(line.data() + at, 32, i, j));
        }
        line[at++] = '\n';
        std::fwrite(line.data(), 1, at, stdout);
    }
}

}  // namespace

int main(int argc, char** argv) {
    layout as = layout::table;
    if (argc == 3) {
        if (std::strcmp(argv[2], "lsmat") == 0) {
            as = layout::lsmat;
        } else if (std::strcmp(argv[2], "phylip") == 0) {
            as = layout::phylip;
        } else if (std::strcmp(argv[2], "phylip-lower") == 0) {
            as = layout::phyliplower;
        } else if (std::strcmp(argv[2], "table") != 0) {
            argc = 0;
        }
    }
    char* end = nullptr;
    long n = argc >= 2 ? std::strtol(argv[1], &end, 10) : -1;
    if ((argc != 2 && argc != 3) || end == argv[1] || *end != '\0' || n < 0) {
        std::fputs("usage: maketable N [table|lsmat|phylip|phylip-lower]\n", stderr);
        return 2;
    }
    if (as == layout::table) {
        writetable(n);
    } else {
        writelabelled(n, as);
    }
    return std::fflush(stdout) == 0 ? 0 : 1;
}
