// Compressed output: the format the name or --compress picks, pieces that
// every reader of the format takes as one file, the same bytes at every
// thread count, and what is refused.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "common/fastcounts.hpp"
#include "itemselection.hpp"
#include "keptsink.hpp"
#include "matrixfiles.hpp"
#include "output/compressor.hpp"
#include "packing.hpp"
#include "support.hpp"
#include "toolrun.hpp"

namespace {

namespace fs = std::filesystem;

struct formatcase {
    outputformat format;
    const char* suffix;
    const char* magic;  // the first bytes of every piece
    const char* unpack;  // the format's own command, reading standard input
    const char* check;   // and its own test of a file
};

const std::vector<formatcase> formats = {
    {outputformat::gzip, ".gz", "\x1f\x8b", "gzip -dc", "gzip -t"},
    {outputformat::zstd, ".zst", "\x28\xb5\x2f\xfd", "zstd -qdc", "zstd -qt"},
    {outputformat::xz, ".xz", "\xfd\x37\x7a\x58\x5a", "xz -dc", "xz -t"},
    {outputformat::bzip2, ".bz2", "BZh", "bzip2 -dc", "bzip2 -t"},
};

struct shellresult {
    int status;
    std::string out;
};

shellresult shell(const std::string& command) {
    shellresult result{-1, {}};
    FILE* pipe = popen(command.c_str(), "r");
    if (!pipe) return result;
    char bytes[65536];
    for (std::size_t got; (got = fread(bytes, 1, sizeof bytes, pipe)) > 0;) result.out.append(bytes, got);
    result.status = pclose(pipe);
    return result;
}

std::string unpacked(const formatcase& format, const fs::path& path) {
    return shell(std::string(format.unpack) + " < '" + path.string() + "'").out;
}

// The sub-matrix of `table` written by the library into `path`.
int librarywrite(const std::string& table, const fs::path& path, int32_t count, const readsettings& reading,
                 const writesettings& writing) {
    matrixinput input;
    openmemory(std::span<const char>(table.data(), table.size()), input);
    int32_t n = 0;
    readfailure failure = readtableheader(input, n);
    std::vector<int32_t> chosen = chooseitems(n, count, 5);
    rowsink sink;
    opensubmatrix(sink, resolvetarget(path.string()));
    sinktext(sink, chosen.size(), writing);
    if (failure.kind == readerror::none) failure = readrecords(input, n, chosen, sink, reading);
    closeinput(input);
    int errnum = finishsubmatrix(sink, failure.kind == readerror::none);
    return failure.kind != readerror::none ? -1 : errnum;
}

// Writes the sub-matrix of `count` items of `table` in `format`, in pieces
// of 700 bytes, with each of the readings and output buffers: every file
// passes the format's own test, reads back as the plain table, and has the
// same bytes as the first.
void expectsamebytes(const std::string& table, int32_t count, const formatcase& format,
                     const std::vector<readsettings>& readings, const std::vector<std::size_t>& buffers) {
    tempfolder folder;
    fs::path plain = folder.path / "plain.txt";
    EXPECT_EQ(librarywrite(table, plain, count, {}, {}), 0);
    std::string want = slurpfile(plain);
    std::string first;
    for (const readsettings& reading : readings) {
        for (std::size_t buffersize : buffers) {
            SCOPED_TRACE(testing::Message() << "threads " << reading.threads << " buffer " << buffersize);
            fs::path path = folder.path / (std::string("sub") + format.suffix);
            writesettings writing;
            writing.buffersize = buffersize;
            writing.format = format.format;
            writing.piecesize = 700;
            EXPECT_EQ(librarywrite(table, path, count, reading, writing), 0);
            std::string bytes = slurpfile(path);
            EXPECT_TRUE(bytes.starts_with(format.magic));
            EXPECT_EQ(shell(std::string(format.check) + " '" + path.string() + "'").status, 0);
            EXPECT_EQ(unpacked(format, path), want);
            if (first.empty()) first = bytes;
            EXPECT_TRUE(bytes == first) << "the compressed bytes differ";
        }
    }
    // Many pieces: the format's readers go on from one to the next.
    EXPECT_GT(first.size(), 10 * want.size() / 700 / 10);
}

// Pieces of a few hundred bytes, at every thread count and with tiny blocks
// and output buffers: many members, frames or streams, cut anywhere in a
// row, read back as the plain table, and the same bytes every time.
TEST(compressedoutput, pieces_read_as_one_file_and_are_the_same_at_every_thread_count) {
    std::string table = numberedtable(40);
    for (const formatcase& format : formats) {
        SCOPED_TRACE(format.suffix);
        expectsamebytes(table, 30, format, {readsettings{}, readsettings{2, 64, 512}, readsettings{8, 16, 256}},
                        {std::size_t{1}, std::size_t{1} << 20});
    }
}

// Many pieces to a stage: they are compressed a piece to each thread, and
// those over a multiple of the threads wait for the next batch, yet every
// piece is written, in order.
TEST(compressedoutput, pieces_over_a_batch_wait_and_keep_their_order) {
    std::string table = numberedtable(300);
    for (const formatcase& format : {formats[0], formats[1]}) {
        SCOPED_TRACE(format.suffix);
        expectsamebytes(table, 250, format, {readsettings{}, readsettings{3, 4096, 65536}, readsettings{8, 4096, 65536}},
                        {std::size_t{1} << 20});
    }
}

// With several threads, the stages compress the pieces of a compressed
// output, and a thread of its own writes the rows beside the next stage;
// with one, neither.
TEST(compressedoutput, the_stages_compress_the_pieces_and_a_thread_of_its_own_writes) {
    std::string table = numberedtable(600);
    tempfolder folder;
    struct stagecase {
        int threads;
        outputformat format;
        bool staged;
    };
    for (const stagecase& c : std::vector<stagecase>{{8, outputformat::none, true},
                                                     {8, outputformat::gzip, true},
                                                     {1, outputformat::gzip, false}}) {
        SCOPED_TRACE(testing::Message() << c.threads << " threads, format " << static_cast<int>(c.format));
        writesettings writing;
        writing.format = c.format;
        resetfastcounts();
        ASSERT_EQ(librarywrite(table, folder.path / "sub", 600, {c.threads}, writing), 0);
        if (c.staged) {
            EXPECT_GT(fastcount.sent.load(), 0u);
        } else {
            EXPECT_EQ(fastcount.sent.load(), 0u);
        }
        if (c.staged && c.format != outputformat::none) {
            // Every piece of the 2.5 MB of text: 1 MB each.
            EXPECT_EQ(fastcount.packedinstage.load(), 3u);
        } else {
            EXPECT_EQ(fastcount.packedinstage.load(), 0u);
        }
    }
}

// A piece's bytes may not depend on where the compressor's own records lie:
// each thread has its stack far from the others', and every thread must
// compress every piece of a sub-matrix alike.
TEST(compressedoutput, a_piece_compresses_alike_on_every_thread) {
    tempfolder folder;
    fs::path plain = folder.path / "plain.txt";
    ASSERT_EQ(librarywrite(numberedtable(300), plain, 250, {}, {}), 0);
    std::string text = slurpfile(plain);
    constexpr std::size_t piece = 256;
    constexpr std::size_t threads = 8;
    for (outputformat format : {outputformat::gzip, outputformat::zstd}) {
        SCOPED_TRACE(static_cast<int>(format));
        std::vector<std::vector<std::string>> packed(threads);
        std::vector<std::thread> workers;
        for (std::size_t t = 0; t < threads; ++t) {
            workers.emplace_back([&, t] {
                bytebuffer out;
                for (std::size_t at = 0; at < text.size(); at += piece) {
                    std::size_t size = std::min(piece, text.size() - at);
                    int errnum = compresspiece(format, text.data() + at, size, out);
                    packed[t].push_back(errnum ? "error" : std::string(out.data(), out.size()));
                }
            });
        }
        for (std::thread& worker : workers) worker.join();
        ASSERT_GT(packed[0].size(), std::size_t{1000});
        for (std::size_t t = 1; t < threads; ++t) {
            std::size_t differ = 0;
            for (std::size_t i = 0; i < packed[0].size(); ++i) differ += packed[t][i] != packed[0][i];
            EXPECT_EQ(differ, 0u) << "pieces compressed otherwise on thread " << t;
        }
    }
}

class compressedtool : public ::testing::Test {
protected:
    tempfolder folder;
    fs::path dir = folder.path;
    toolrun run(const std::vector<std::string>& args, const runsetup& setup = {}) const {
        return runtool(args, dir, setup);
    }
};

// The name as given picks the format by its last suffix, exactly in lower
// case; --compress overrides it, and the process's descriptors are plain.
TEST_F(compressedtool, the_name_or_the_option_picks_the_format) {
    putfile(dir / "table.txt", numberedtable(700));
    toolrun plainrun = run({"-i", "table.txt", "-o", "plain.txt", "-n", "600", "-s", "3"});
    ASSERT_EQ(plainrun.status, 0);
    std::string want = slurpfile(dir / "plain.txt");
    ASSERT_GT(want.size(), std::size_t{2} << 20);  // several pieces of gzip and bzip2
    struct namecase {
        std::string name;
        std::vector<std::string> options;
        const char* format;  // the suffix of the format written, or "" for plain text
    };
    for (const namecase& c : std::vector<namecase>{
             {"out.gz", {}, ".gz"},
             {"out.zst", {}, ".zst"},
             {"out.xz", {}, ".xz"},
             {"out.bz2", {}, ".bz2"},
             {"out.txt.gz", {}, ".gz"},
             {"out.GZ", {}, ""},
             {"out.gz.txt", {}, ""},
             {"out.gz", {"--compress=none"}, ""},
             {"out.gz", {"--compress=auto"}, ".gz"},
             {"out", {"--compress=zstd"}, ".zst"},
             {"out.xz", {"--compress", "bzip2"}, ".bz2"},
         }) {
        SCOPED_TRACE(c.name + (c.options.empty() ? "" : " " + c.options[0]));
        for (const char* jobs : {"1", "8"}) {
            SCOPED_TRACE(jobs);
            fs::remove(dir / c.name);
            std::vector<std::string> args = {"-i", "table.txt", "-o", c.name, "-n", "600", "-s", "3", "-j", jobs};
            args.insert(args.end(), c.options.begin(), c.options.end());
            toolrun result = run(args);
            ASSERT_EQ(result.status, 0) << result.out;
            std::string bytes = slurpfile(dir / c.name);
            if (std::string(c.format).empty()) {
                EXPECT_TRUE(bytes == want);
                continue;
            }
            for (const formatcase& format : formats) {
                if (std::string(format.suffix) != c.format) continue;
                EXPECT_TRUE(bytes.starts_with(format.magic));
                EXPECT_EQ(shell(std::string(format.check) + " '" + (dir / c.name).string() + "'").status, 0);
                EXPECT_TRUE(unpacked(format, dir / c.name) == want);
            }
        }
    }
    // Standard output is plain text unless --compress says otherwise, and a
    // held output holds the compressed bytes.
    for (const std::string& option : {std::string(), std::string("--compress=gzip")}) {
        SCOPED_TRACE(option);
        std::vector<std::string> args = {"-i", "table.txt", "-o", "/dev/stdout", "-n", "600", "-s", "3"};
        if (!option.empty()) args.push_back(option);
        toolrun result = run(args);
        ASSERT_EQ(result.status, 0);
        if (option.empty()) {
            EXPECT_TRUE(result.out == want);
        } else {
            putfile(dir / "held.gz", result.out);
            EXPECT_TRUE(unpacked(formats[0], dir / "held.gz") == want);
        }
    }
}

// Every piece but the last holds the text the format's pieces are promised
// (1 MB for gzip, 2 MB for zstd, 4 MB for xz, a bzip2 block's worth), and
// every zstd frame carries its checksum, as the zstd command writes them.
TEST_F(compressedtool, pieces_hold_a_fixed_size_of_text_and_zstd_frames_a_checksum) {
    putfile(dir / "table.txt", numberedtable(800));
    ASSERT_EQ(run({"-i", "table.txt", "-o", "plain.txt", "-n", "800"}).status, 0);
    std::size_t text = fs::file_size(dir / "plain.txt");
    ASSERT_GT(text, std::size_t{4} << 20);  // more than one piece of each
    struct piececase {
        const char* format;
        const char* name;
        std::size_t piece;
    };
    for (const piececase& c : std::vector<piececase>{
             {"gzip", "sub.gz", std::size_t{1} << 20},
             {"zstd", "sub.zst", std::size_t{2} << 20},
             {"xz", "sub.xz", std::size_t{4} << 20},
             {"bzip2", "sub.bz2", 899000},
         }) {
        SCOPED_TRACE(c.format);
        ASSERT_EQ(run({"-i", "table.txt", "-o", c.name, "-n", "800"}).status, 0);
        std::vector<std::size_t> sizes = partsizes(c.format, slurpfile(dir / c.name));
        std::vector<std::size_t> wanted(text / c.piece, c.piece);
        if (text % c.piece != 0) wanted.push_back(text % c.piece);
        EXPECT_EQ(sizes, wanted);
    }
    shellresult listed = shell("zstd -lv '" + (dir / "sub.zst").string() + "' 2>&1");
    EXPECT_EQ(listed.status, 0);
    EXPECT_NE(listed.out.find("Check: XXH64"), std::string::npos) << listed.out;
}

TEST_F(compressedtool, unknown_formats_and_terminals_are_refused) {
    putfile(dir / "table.txt", exampletable);
    putfile(dir / "out.gz", "keep me");
    const std::string unknown = "ERROR: unknown compression 'lz4'; use auto, gzip, zstd, xz, bzip2 or none\n";
    struct refusalcase {
        std::vector<std::string> args;
        std::string out;
    };
    for (const refusalcase& c : std::vector<refusalcase>{
             {{"-o", "out.gz", "--compress=lz4"}, unknown},
             {{"-o", "out.gz", "--compress=GZIP"},
              "ERROR: unknown compression 'GZIP'; use auto, gzip, zstd, xz, bzip2 or none\n"},
             // After the thread count, before the output's folder.
             {{"-o", "out.gz", "--compress=lz4", "-j", "0"}, "ERROR: the number of threads must be at least 1\n"},
             {{"-o", "missing/out.gz", "--compress=lz4"}, unknown},
         }) {
        std::vector<std::string> args = {"-i", "table.txt", "-n", "2", "-s", "7"};
        args.insert(args.end(), c.args.begin(), c.args.end());
        toolrun result = run(args);
        EXPECT_EQ(result.status, 1);
        EXPECT_EQ(result.out, c.out);
    }
    EXPECT_EQ(slurpfile(dir / "out.gz"), "keep me");

    int master = posix_openpt(O_RDWR | O_NOCTTY);
    if (master < 0 || grantpt(master) != 0 || unlockpt(master) != 0) GTEST_SKIP() << "no pseudo-terminal here";
    std::string terminal = ptsname(master);
    fs::create_symlink(terminal, dir / "screen.gz");
    for (const std::vector<std::string>& target : std::vector<std::vector<std::string>>{
             {terminal, "--compress=gzip"}, {"screen.gz"}}) {
        SCOPED_TRACE(target[0]);
        std::vector<std::string> args = {"-i", "table.txt", "-n", "2", "-s", "7", "-o"};
        args.insert(args.end(), target.begin(), target.end());
        toolrun result = run(args);
        EXPECT_EQ(result.status, 1);
        EXPECT_EQ(result.out, "ERROR: compressed output is not written to a terminal\n");
    }
    // Plain text goes to a terminal as ever.
    toolrun plain = run({"-i", "table.txt", "-n", "2", "-s", "7", "-q", "-o", terminal});
    EXPECT_EQ(plain.status, 0);
    char shown[256];
    ssize_t got = read(master, shown, sizeof shown);
    EXPECT_GT(got, 0);
    close(master);
}

// A compressed table replaced by its compressed sub-matrix.
TEST_F(compressedtool, the_same_compressed_file_in_and_out) {
    putfile(dir / "table.gz", gzipbytes(exampletable));
    toolrun result = run({"-i", "table.gz", "-o", "table.gz", "-n", "2", "-s", "7"});
    ASSERT_EQ(result.status, 0) << result.out;
    EXPECT_EQ(unpacked(formats[0], dir / "table.gz"), examplesub);
}

}  // namespace
