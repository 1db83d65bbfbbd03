// End-to-end runs on compressed tables: every format reads as its plain form,
// damage and cuts are refused wherever they are (after the table too), and a
// format that is not read is named.
#include <gtest/gtest.h>

#include <filesystem>
#include <regex>
#include <string>
#include <vector>

#include "packing.hpp"
#include "toolrun.hpp"

namespace {

namespace fs = std::filesystem;

struct format {
    const char* name;
    std::string (*pack)(const std::string&);
};

const format formats[] = {
    {"gzip", gzipbytes},
    {"zstd", zstdbytes},
    {"xz", xzbytes},
    {"bzip2", bzip2bytes},
};

class compressed : public testing::Test {
protected:
    tempfolder folder;

    toolrun run(const std::string& input, const std::string& count = "20") const {
        return runtool({"-i", input, "-o", "sub.txt", "-n", count, "-s", "7"}, folder.path);
    }
    void put(const std::string& name, const std::string& bytes) const { putfile(folder.path / name, bytes); }
    std::string sub() const { return slurpfile(folder.path / "sub.txt"); }
    void expectlargewindow(const std::string& file, const std::string& expected) const;
};

TEST_F(compressed, every_format_reads_as_its_plain_form) {
    const std::string plain = numberedtable(300);
    put("plain.txt", plain);
    ASSERT_EQ(run("plain.txt").status, 0);
    const std::string expected = sub();
    std::size_t half = plain.size() / 2 + 3;  // inside a number
    for (const format& f : formats) {
        SCOPED_TRACE(f.name);
        std::vector<std::string> files = {f.pack(plain), f.pack(plain.substr(0, half)) + f.pack(plain.substr(half)),
                                          f.pack(plain.substr(0, 1)) + f.pack("") + f.pack(plain.substr(1))};
        if (std::string(f.name) == "zstd") files.push_back(skippableframe("notes") + files[1]);
        for (const std::string& file : files) {
            put("table.bin", file);
            fs::remove(folder.path / "sub.txt");
            toolrun result = run("table.bin");
            EXPECT_EQ(result.status, 0) << result.out;
            EXPECT_EQ(sub(), expected);
        }
    }
}

// Cut anywhere, or changed anywhere, a compressed file is refused and the
// output left as it was, even where the change lies after the table: a
// stream is read to its end and every check value verified.
TEST_F(compressed, cut_or_damaged_files_are_refused_even_after_the_table) {
    const std::string plain = numberedtable(40) + "notes after the table, which are not read\n";
    const std::regex refusal(
        "ERROR: table\\.bin: line [0-9]+: the compressed data is (cut short|damaged: [^\\n]+)\\n");
    for (const format& f : formats) {
        SCOPED_TRACE(f.name);
        const std::string whole = f.pack(plain);
        std::vector<std::string> broken;
        for (std::size_t cut = 1; cut <= 10; ++cut) broken.push_back(whole.substr(0, whole.size() - cut));
        broken.push_back(whole.substr(0, whole.size() / 2));
        for (std::size_t at : {whole.size() / 3, whole.size() / 2, whole.size() - 20}) {
            std::string changed = whole;
            changed[at] = static_cast<char>(changed[at] ^ 0x10);
            broken.push_back(changed);
        }
        for (std::size_t k = 0; k < broken.size(); ++k) {
            SCOPED_TRACE(k);
            put("table.bin", broken[k]);
            put("sub.txt", "keep me");
            toolrun result = run("table.bin", "5");
            EXPECT_EQ(result.status, 1);
            EXPECT_TRUE(std::regex_match(result.out, refusal)) << result.out;
            EXPECT_EQ(sub(), "keep me");
        }
    }
}

// Damage that makes the text look wrong is reported as damage, not as a
// fault of whatever wrote the table.
TEST_F(compressed, damage_wins_over_the_table_error_it_causes) {
    std::string plain = numberedtable(40);
    std::string file = gzipbytes(plain, 0);  // stored: the text's bytes stand as they are
    std::size_t at = file.find(" 3.007 ");
    ASSERT_NE(at, std::string::npos);
    file[at + 2] = 'x';
    put("table.bin", file);
    toolrun result = run("table.bin");
    EXPECT_EQ(result.status, 1);
    // The table fits one step of the decompressor, which hands on nothing of a
    // step that fails: no line of it was read.
    EXPECT_EQ(result.out, "ERROR: table.bin: line 1: the compressed data is damaged: incorrect data check\n");
}

// The line of a damaged stream is where the text handed on had got to; it is
// the same however many threads read it.
TEST_F(compressed, damage_is_reported_alike_at_every_thread_count) {
    const std::string plain = numberedtable(300);
    for (const format& f : formats) {
        SCOPED_TRACE(f.name);
        std::string whole = f.pack(plain);
        for (std::size_t at : {whole.size() * 2 / 3, whole.size() - 6}) {
            std::string changed = whole;
            changed[at] = static_cast<char>(changed[at] ^ 0x41);
            put("table.bin", changed);
            std::string first;
            for (const char* jobs : {"1", "2", "3", "8"}) {
                toolrun result = runtool({"-i", "table.bin", "-o", "sub.txt", "-n", "5", "-j", jobs}, folder.path);
                EXPECT_EQ(result.status, 1);
                if (first.empty()) first = result.out;
                EXPECT_EQ(result.out, first) << "-j " << jobs;
            }
        }
    }
}

// A gzip header may carry a CRC16 of itself (FHCRC); a wrong one is named as
// the header's, not the data's.
// A table error seen early in a table of many decompression steps does not
// end the reading: the rest is decompressed, and damage far behind the error
// is what is reported, on the same line however many threads read it.
TEST_F(compressed, damage_far_behind_a_table_error_is_reported_at_every_thread_count) {
    std::string plain = numberedtable(1000);  // 7.5 MB
    std::size_t at = plain.find(" 2.007 ");
    ASSERT_NE(at, std::string::npos);
    plain[at + 1] = 'x';
    put("plain.txt", plain);
    EXPECT_EQ(run("plain.txt", "5").out, "ERROR: plain.txt: line 4: expected a number, found 'x.007'\n");
    const std::regex damage("ERROR: table\\.bin: line ([0-9]+): the compressed data is damaged: [^\\n]+\\n");
    // Not xz, whose compressor takes seconds over this much.
    for (const format& f : {formats[0], formats[1], formats[3]}) {
        SCOPED_TRACE(f.name);
        std::string file = f.pack(plain);
        std::size_t far = file.size() * 3 / 4;
        file[far] = static_cast<char>(file[far] ^ 0x41);
        put("table.bin", file);
        put("sub.txt", "keep me");
        std::string first;
        for (const char* jobs : {"1", "2", "8"}) {
            toolrun result = runtool({"-i", "table.bin", "-o", "sub.txt", "-n", "5", "-j", jobs}, folder.path);
            std::smatch line;
            EXPECT_EQ(result.status, 1);
            ASSERT_TRUE(std::regex_match(result.out, line, damage)) << "-j " << jobs << ": " << result.out;
            EXPECT_GT(std::stoi(line[1]), 4) << "the damage lies behind the bad value";
            if (first.empty()) first = result.out;
            EXPECT_EQ(result.out, first) << "-j " << jobs;
            EXPECT_EQ(sub(), "keep me");
        }
    }
}

TEST_F(compressed, a_gzip_header_with_a_wrong_check_is_named) {
    const std::string plain = "2 name a b\n1 a 0 0.5\n2 b 0.5 0\n";
    put("plain.txt", plain);
    ASSERT_EQ(run("plain.txt", "2").status, 0);
    const std::string expected = sub();
    const std::string whole = gzipcheckedheader(plain, false);  // 49 bytes
    put("table.bin", whole);
    toolrun result = run("table.bin", "2");
    EXPECT_EQ(result.status, 0) << result.out;
    EXPECT_EQ(sub(), expected);
    for (std::size_t at : {std::size_t{10}, std::size_t{11}}) {
        std::string changed = whole;
        changed[at] = static_cast<char>(changed[at] ^ 1);
        put("table.bin", changed);
        put("sub.txt", "keep me");
        result = run("table.bin", "2");
        EXPECT_EQ(result.status, 1);
        EXPECT_EQ(result.out, "ERROR: table.bin: line 1: the compressed data is damaged: incorrect header check\n");
        EXPECT_EQ(sub(), "keep me");
    }
}

// A stream that asks for a window or dictionary of gigabytes is sound, and
// read; where that much memory cannot be had, the file is not called damaged.
void compressed::expectlargewindow(const std::string& file, const std::string& expected) const {
    put("table.bin", file);
    for (const char* jobs : {"1", "3"}) {
        fs::remove(folder.path / "sub.txt");
        toolrun result = runtool({"-i", "table.bin", "-o", "sub.txt", "-n", "20", "-s", "7", "-j", jobs}, folder.path);
        EXPECT_EQ(result.status, 0) << result.out;
        EXPECT_TRUE(sub() == expected) << "-j " << jobs;
    }
    // The sanitizers cannot start under an address-space limit.
#if !defined(__SANITIZE_ADDRESS__) && !defined(__SANITIZE_THREAD__)
    put("sub.txt", "keep me");
    runsetup small;
    small.memorylimit = rlim_t{512} << 20;
    toolrun result = runtool({"-i", "table.bin", "-o", "sub.txt", "-n", "20", "-s", "7"}, folder.path, small);
    EXPECT_EQ(result.status, 1);
    const std::string memory = "ERROR: table.bin: line 1: the compressed data needs more memory than can be had: ";
    EXPECT_TRUE(result.out.starts_with(memory)) << result.out;
    EXPECT_EQ(sub(), "keep me");
#endif
}

// zstd keeps to a window of 128 MB unless told more, as `zstd -d` does; a
// frame may ask for 2 GB.
TEST_F(compressed, a_zstd_frame_with_a_long_window_is_read) {
    const std::string plain = numberedtable(60);
    put("plain.txt", plain);
    ASSERT_EQ(run("plain.txt").status, 0);
    const std::string file = zstdlongwindow(plain);
    ASSERT_GT(file.size(), 6u);
    ASSERT_EQ(file[4] & 0xe0, 0) << "no content size, a window descriptor";
    ASSERT_EQ(static_cast<unsigned char>(file[5]), (31 - 10) << 3) << "a window of 2^31 bytes";
    expectlargewindow(file, sub());
}

// An xz block may ask for a dictionary of up to 4 GB.
TEST_F(compressed, an_xz_block_with_a_large_dictionary_is_read) {
    const std::string plain = numberedtable(60);
    put("plain.txt", plain);
    ASSERT_EQ(run("plain.txt").status, 0);
    const std::string file = xzlargedictionary(plain);
    ASSERT_FALSE(file.empty());
    expectlargewindow(file, sub());
}

TEST_F(compressed, bytes_after_the_last_gzip_member_are_ignored) {
    const std::string plain = numberedtable(30);
    put("plain.txt", plain);
    ASSERT_EQ(run("plain.txt").status, 0);
    const std::string expected = sub();
    for (const std::string& tail : {std::string(512, '\0'), std::string("trailing text\n"), std::string("\x1f")}) {
        put("table.bin", gzipbytes(plain) + tail);
        toolrun result = run("table.bin");
        EXPECT_EQ(result.status, 0) << result.out;
        EXPECT_EQ(sub(), expected);
    }
}

TEST_F(compressed, formats_that_are_not_read_are_named) {
    struct magiccase {
        std::string magic;
        const char* name;
    };
    for (magiccase c : std::vector<magiccase>{{"PK\x03\x04", "zip"},
                                                     {"\x04\x22\x4d\x18", "lz4"},
                                                     {"7z\xbc\xaf\x27\x1c", "7z"},
                                                     {"LZIP", "lzip"},
                                                     {"\x1f\x9d", "compress"}}) {
        put("table.bin", c.magic.append("\x01\x02 some packed bytes"));
        put("sub.txt", "keep me");
        toolrun result = run("table.bin");
        EXPECT_EQ(result.status, 1);
        std::string message = "ERROR: table.bin: the table is ";
        message += c.name;
        message += "-compressed; decompress it first\n";
        EXPECT_EQ(result.out, message);
        EXPECT_EQ(sub(), "keep me");
    }
}

}  // namespace
