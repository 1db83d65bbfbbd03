// submatrix: draws a random subset of the items of a square matrix table and
// writes the sub-matrix of the chosen items.
#include <getopt.h>
#include <sched.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <optional>
#include <new>
#include <string>
#include <vector>

#include "common/messages.hpp"
#include "common/signals.hpp"
#include "common/writeall.hpp"
#include "itemselection.hpp"
#include "matrixfiles.hpp"

namespace {

// The command line of one run.
struct options {
    std::optional<std::string> infile;   // -i: the matrix table to read
    std::optional<std::string> outfile;  // -o: the sub-matrix table to write
    int32_t count = 3;                   // -n: how many items to choose
    int32_t seed = 0;                    // -s: the generator's seed; the clock by default
    int32_t jobs = 1;                    // -j: the threads that scan, convert and format
    bool help = false;                   // -h: print the usage and do nothing else
    bool version = false;                // --version: print the version and do nothing else
    bool verbose = false;                // -v: tell the seed and the sizes after the run
    bool quiet = false;                  // -q: draw no progress line
    std::string compress = "auto";       // --compress: the output's format, or auto by its name
    std::string from = "table";          // --from: the table format read
    std::optional<std::string> to;       // --to: the table format written; the one read by default
};

// The long options without a short form; these values stand for them.
constexpr int versionoption = 256;
constexpr int compressoption = 257;
constexpr int fromoption = 258;
constexpr int tooption = 259;

constexpr const char* optstring = "i:o:n:s:j:hvq";

constexpr option longoptions[] = {
    {"input", required_argument, nullptr, 'i'},  {"output", required_argument, nullptr, 'o'},
    {"count", required_argument, nullptr, 'n'},  {"seed", required_argument, nullptr, 's'},
    {"jobs", required_argument, nullptr, 'j'},   {"verbose", no_argument, nullptr, 'v'},
    {"quiet", no_argument, nullptr, 'q'},        {"help", no_argument, nullptr, 'h'},
    {"version", no_argument, nullptr, versionoption}, {"compress", required_argument, nullptr, compressoption},
    {"from", required_argument, nullptr, fromoption}, {"to", required_argument, nullptr, tooption},
    {nullptr, 0, nullptr, 0},
};

// A slip such as -j 999 should not start hundreds of threads.
constexpr int32_t mostjobs = 64;
// The default number of threads stops here, so a large machine is not taken over.
constexpr int32_t defaultjobs = 8;

constexpr const char* usagetext =
    "usage: submatrix -i PATH -o PATH [-n COUNT] [-s SEED] [-j N] [-v] [-q]\n"
    "                 [--compress=FORMAT] [--from=FORMAT] [--to=FORMAT]\n"
    "       submatrix -h | --version\n"
    "Writes the sub-matrix of a random subset of the items of a square matrix table.\n"
    "  -i, --input PATH   the matrix table to read, plain or compressed with gzip,\n"
    "                     zstd, xz or bzip2, told by its first bytes (required)\n"
    "  -o, --output PATH  the sub-matrix table to write (required); a name ending\n"
    "                     in .gz, .zst, .xz or .bz2 writes it compressed so\n"
    "  -n, --count COUNT  how many items to choose, all of them when COUNT is the\n"
    "                     item count or more (default 3)\n"
    "  -s, --seed SEED    the seed of the random generator (default: the clock,\n"
    "                     in seconds)\n"
    "  -j, --jobs N       how many threads scan, convert and format, 1 to 64\n"
    "                     (default: the processors the tool may run on, at most 8)\n"
    "  -v, --verbose      after the run, write 'seed S, M of N items' to standard\n"
    "                     error\n"
    "  -q, --quiet        show no progress line\n"
    "      --compress=FORMAT\n"
    "                     write the output as gzip, zstd, xz, bzip2 or none (plain\n"
    "                     text); auto, the default, goes by its name\n"
    "      --from=FORMAT\n"
    "                     the table format read: table (the default), lsmat or\n"
    "                     phylip (square or lower-triangular, told by its first row)\n"
    "      --to=FORMAT\n"
    "                     the table format written: table, lsmat, phylip (square) or\n"
    "                     phylip-lower; the default is the format read\n"
    "  -h, --help         print this usage and exit\n"
    "      --version      print the version and exit\n"
    "A long option may be shortened to any unambiguous prefix; its argument may\n"
    "follow as the next word or after '=': --input PATH, --input=PATH.\n"
    "Exit status: 0 after a run, -h or --version; 1 when the run could not do its\n"
    "job, with one line on standard output that starts with 'ERROR: '.\n";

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

// The processors this process may run on, at most defaultjobs.
int32_t processors() {
    cpu_set_t set;
    if (sched_getaffinity(0, sizeof set, &set) != 0) return 1;
    return std::clamp(CPU_COUNT(&set), 1, defaultjobs);
}

options parseoptions(int argc, char** argv) {
    options opts;
    opts.seed = clockseed();
    opts.jobs = processors();
    // getopt reports unknown, ambiguous and malformed options itself; the run goes on without them.
    for (int opt; (opt = getopt_long(argc, argv, optstring, longoptions, nullptr)) != -1;) {
        switch (opt) {
            case 'i': opts.infile = optarg; break;
            case 'o': opts.outfile = optarg; break;
            case 'n': opts.count = toint32(optarg); break;
            case 's': opts.seed = toint32(optarg); break;
            case 'j': opts.jobs = std::min(toint32(optarg), mostjobs); break;
            case 'h': opts.help = true; break;
            case 'v': opts.verbose = true; break;
            case 'q': opts.quiet = true; break;
            case versionoption: opts.version = true; break;
            case compressoption: opts.compress = optarg; break;
            case fromoption: opts.from = optarg; break;
            case tooption: opts.to = optarg; break;
            default: break;
        }
    }
    return opts;
}

// Writes text on standard output; the run fails when it could not be written
// (a full disk, say), since then nobody saw it.
int tell(const char* text) {
    std::fputs(text, stdout);
    return std::fflush(stdout) != 0 || std::ferror(stdout) ? 1 : 0;
}

// -h wins over everything else on the command line, --version over all but -h:
// no file is read or written.
int usage() { return tell(usagetext); }

int version() { return tell("submatrix " SUBMATRIX_VERSION "\n"); }

// The line -v writes, enough to repeat a run seeded from the clock with -s.
void tellseed(int32_t seed, const itemmatrix& sub) {
    std::string line = "seed " + std::to_string(seed) + ", " + std::to_string(sub.m) + " of " +
                       std::to_string(sub.n) + " items\n";
    std::fputs(line.c_str(), stderr);
}

// Every error message of the program is one line on standard output, and the run fails.
// The output whose FIFO reader a run that fails releases.
const outputtarget* runtarget = nullptr;
// The line told when memory runs out, made before it can.
std::string outofmemoryline;
std::atomic_flag endingoutofmemory = ATOMIC_FLAG_INIT;

// Memory refused to an allocation of the tool's own ends the run as any
// failure does: the temporary file removed, a FIFO's reader released, one
// ERROR line and status 1. Nothing here allocates, since it runs inside the
// allocation that failed, on whichever thread it was; a second thread that
// runs out meanwhile waits for the first to end the run, so the line is
// told once. _exit leaves the other threads as they are.
[[noreturn]] void endoutofmemory() {
    if (endingoutofmemory.test_and_set())
        for (;;) ::pause();
    runtidyups();
    if (runtarget != nullptr) releasereader(*runtarget);
    writeall(STDOUT_FILENO, outofmemoryline.data(), outofmemoryline.size());
    ::_exit(1);
}

int report(const std::string& message) {
    std::string line = "ERROR: " + message + "\n";
    std::fputs(line.c_str(), stdout);
    std::fflush(stdout);
    return 1;
}

// The formats of a run, as the command line names them.
struct tablesettings {
    outputformat compression = outputformat::none;
    tableformat from = tableformat::table;
    std::optional<subformat> to;  // the one read when none is named
};

// Reads the table and writes its sub-matrix in one pass. The choice depends
// on the item count alone, so it is made as soon as the header is read; each
// chosen row then goes to the output as it is read.
writtenmatrix readandwrite(const options& opts, const outputtarget& target, const tablesettings& formats,
                           itemmatrix& sub) {
    matrixtable table;
    submatrixfile output;
    writtenmatrix written;
    written.failure = openmatrix(*opts.infile, formats.from, {opts.jobs}, !opts.quiet && wantprogress(target), table);
    // An output that can never be written is found before the records are read.
    if (written.failure.kind == readerror::none) written.errnum = opensubmatrix(output, target, table);
    bool going = written.failure.kind == readerror::none && written.errnum == 0;
    if (going) written.failure = readmatrix(table, sub);
    if (going && written.failure.kind == readerror::none) {
        std::vector<int32_t> chosen = chooseitems(sub.n, opts.count, opts.seed);
        sub.m = static_cast<int32_t>(chosen.size());
        writesettings writing;
        writing.format = formats.compression;
        writing.layout = formats.to.value_or(layoutread(table));
        writesubmatrix(table, output, chosen, writing, written);
    }
    endsubmatrix(output, written);
    closematrix(table);
    return written;
}

}  // namespace

int main(int argc, char** argv) {
    // A write beyond the file-size limit then fails with EFBIG and is reported
    // like any other, instead of killing the run.
    std::signal(SIGXFSZ, SIG_IGN);
    outofmemoryline = std::string("ERROR: ") + outofmemory + "\n";
    std::set_new_handler(endoutofmemory);
    options opts = parseoptions(argc, argv);
    if (opts.help) return usage();
    if (opts.version) return version();
    if (!opts.infile || !opts.outfile) return report(missingfiles);
    if (opts.count < 0) return report(negativeitems);
    if (opts.jobs < 1) return report(fewthreads);
    std::optional<outputformat> named;
    if (!formatnamed(opts.compress, named)) return report(unknowncompression(opts.compress));
    tablesettings formats;
    if (!tableformatnamed(opts.from, formats.from)) return report(unknownfromformat(opts.from));
    if (opts.to && !layoutnamed(*opts.to, formats.to)) return report(unknowntoformat(*opts.to));
    outputtarget target = resolvetarget(*opts.outfile);
    formats.compression = named.value_or(target.format);
    if (target.errnum != 0) return report(cannotwrite(*opts.outfile, target.errnum));
    // As gzip refuses to: compressed bytes are no use to a person reading them.
    if (formats.compression != outputformat::none && target.terminal) return report(compressedterminal);

    runtarget = &target;
    itemmatrix sub;
    writtenmatrix result = readandwrite(opts, target, formats, sub);
    bool failed = result.failure.kind != readerror::none || result.heldtoomuch || result.errnum != 0;
    // A reader waiting at a FIFO's end would otherwise wait for ever.
    if (failed) releasereader(target);
    if (result.failure.kind != readerror::none) return report(describe(result.failure, *opts.infile));
    if (result.heldtoomuch) return report(describe(notenoughmemory(static_cast<std::size_t>(sub.m)), *opts.infile));
    if (result.scratchfailed) return report(cannotwritescratch(scratchfolder, result.errnum));
    // The memory of the text's buffers or of a compressor's state, not the file's trouble.
    if (result.errnum == ENOMEM) return report(outofmemory);
    if (result.errnum != 0) return report(cannotwrite(*opts.outfile, result.errnum));
    if (opts.verbose) tellseed(opts.seed, sub);
    return 0;
}
