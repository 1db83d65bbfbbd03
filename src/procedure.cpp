// submatrix: draws a random subset of the items of a square matrix table and
// writes the sub-matrix of the chosen items.
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <optional>
#include <string>
#include <vector>

#include "itemselection.hpp"
#include "matrixfiles.hpp"
#include "messages.hpp"

namespace {

// The command line of one run.
struct options {
    std::optional<std::string> infile;   // -i: the matrix table to read
    std::optional<std::string> outfile;  // -o: the sub-matrix table to write
    int32_t count = 3;                   // -n: how many items to choose
    int32_t seed = 0;                    // -s: the generator's seed; the clock by default
    bool help = false;                   // -h: print the usage and do nothing else
    bool verbose = false;                // -v: tell the seed and the sizes after the run
    int32_t jobs = 1;                    // -j: threads that read the table
};

constexpr const char* optstring = "i:o:n:s:hvj:";

constexpr const char* usagetext =
    "usage: submatrix -i PATH -o PATH [-n COUNT] [-s SEED] [-v] [-h]\n"
    "Writes the sub-matrix of a random subset of the items of a square matrix table.\n"
    "  -i PATH   the matrix table to read, plain or gzip-compressed (required)\n"
    "  -o PATH   the sub-matrix table to write (required)\n"
    "  -n COUNT  how many items to choose, all of them when COUNT is the item count\n"
    "            or more (default 3)\n"
    "  -s SEED   the seed of the random generator (default: the clock, in seconds)\n"
    "  -v        after the run, write 'seed S, M of N items' to standard error\n"
    "  -h        print this usage and exit\n"
    "Exit status: 0 after a run or -h; 1 when the run could not do its job, with\n"
    "one line on standard output that starts with 'ERROR: '.\n";

// Like atoi, but a number beyond the signed 32-bit range gives the nearer limit
// and text without digits gives 0; nothing is reported.
int32_t toint32(const char* text) {
    long long value = std::strtoll(text, nullptr, 10);
    if (value > INT32_MAX) return INT32_MAX;
    if (value < INT32_MIN) return INT32_MIN;
    return static_cast<int32_t>(value);
}

// The low 32 bits of the calendar time, as a signed seed.
int32_t clockseed() { return static_cast<int32_t>(static_cast<uint32_t>(std::time(nullptr))); }

options parseoptions(int argc, char** argv) {
    options opts;
    opts.seed = clockseed();
    // getopt reports unknown options and missing arguments itself; the run goes on without them.
    for (int option; (option = getopt(argc, argv, optstring)) != -1;) {
        switch (option) {
            case 'i': opts.infile = optarg; break;
            case 'o': opts.outfile = optarg; break;
            case 'n': opts.count = toint32(optarg); break;
            case 's': opts.seed = toint32(optarg); break;
            case 'h': opts.help = true; break;
            case 'v': opts.verbose = true; break;
            case 'j': opts.jobs = toint32(optarg); break;
            default: break;
        }
    }
    return opts;
}

// -h wins over everything else on the command line: no file is read or written.
int usage() {
    std::fputs(usagetext, stdout);
    std::fflush(stdout);
    return 0;
}

// The line -v writes, enough to repeat a run seeded from the clock with -s.
void tellseed(int32_t seed, const itemmatrix& sub) {
    std::string line = "seed " + std::to_string(seed) + ", " + std::to_string(sub.m) + " of " +
                       std::to_string(sub.n) + " items\n";
    std::fputs(line.c_str(), stderr);
}

// Every error message of the program is one line on standard output, and the run fails.
int report(const std::string& message) {
    std::string line = "ERROR: " + message + "\n";
    std::fputs(line.c_str(), stdout);
    std::fflush(stdout);
    return 1;
}

// Reads the table, keeping only the chosen items. The choice depends on the item
// count alone, so it is made as soon as the header is read and the records are
// read keeping just what the sub-matrix needs.
readfailure readchosen(const options& opts, itemmatrix& sub) {
    matrixinput input;
    readfailure failure = openmatrix(*opts.infile, input);
    int32_t n = 0;
    if (failure.kind == readerror::none) failure = readheader(input, n);
    if (failure.kind == readerror::none) {
        std::vector<int32_t> chosen = chooseitems(n, opts.count, opts.seed);
        failure = readrecords(input, n, chosen, sub, {opts.jobs});
    }
    closematrix(input);
    return failure;
}

}  // namespace

int main(int argc, char** argv) {
    options opts = parseoptions(argc, argv);
    if (opts.help) return usage();
    if (!opts.infile || !opts.outfile) return report(missingfiles);
    if (opts.count < 0) return report(negativeitems);

    itemmatrix sub;
    if (readfailure failure = readchosen(opts, sub); failure.kind != readerror::none)
        return report(describe(failure, *opts.infile));
    // The output is opened only now, so a bad table leaves it untouched and
    // the input may be the output too.
    if (int errnum = writesubmatrix(*opts.outfile, sub))
        return report(cannotwrite(*opts.outfile, errnum));
    if (opts.verbose) tellseed(opts.seed, sub);
    return 0;
}
