#include "input/aheadring.hpp"

#include <gtest/gtest.h>

#include <unistd.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "common/fastcounts.hpp"
#include "input/bytesource.hpp"
#include "input/decompressor.hpp"
#include "packing.hpp"
#include "support.hpp"

namespace {

struct readout {
    std::string bytes;
    readfailure failure;
};

// Everything a compressed file gives, in reads of `room` bytes, with or
// without the thread that decompresses ahead in blocks of `blocksize`.
readout readall(const std::string& path, bool ahead, std::size_t room, std::size_t blocksize = std::size_t{1} << 20) {
    bytesource source;
    readout out;
    if (opensource(path, source) != 0 || !startdecompressing(source, compression::gzip, {})) {
        out.failure.kind = readerror::cannotread;
        return out;
    }
    aheadring ring;
    if (ahead && startring(ring, source, blocksize, 64) != 0) {
        out.failure.kind = readerror::nothread;
        return out;
    }
    std::vector<char> block(room);
    for (std::size_t got; (got = ahead ? takefromring(ring, block.data(), room, out.failure)
                                       : readsource(source, block.data(), room, out.failure)) > 0;)
        out.bytes.append(block.data(), got);
    if (ahead) stopring(ring);
    return out;
}

// The same taken a block at a time, whole, after a first read of `head`
// bytes; `handedover` counts the blocks that came as the ring's own buffer,
// without a copy.
readout readblocks(const std::string& path, std::size_t blocksize, std::size_t head, std::size_t& handedover) {
    bytesource source;
    readout out;
    handedover = 0;
    if (opensource(path, source) != 0 || !startdecompressing(source, compression::gzip, {})) {
        out.failure.kind = readerror::cannotread;
        return out;
    }
    aheadring ring;
    if (startring(ring, source, blocksize, 64) != 0) {
        out.failure.kind = readerror::nothread;
        return out;
    }
    std::vector<char> first(std::max<std::size_t>(head, 1));
    if (head > 0) out.bytes.append(first.data(), takefromring(ring, first.data(), head, out.failure));
    bytebuffer bytes(blocksize + 64);
    for (;;) {
        const char* given = bytes.data();
        std::size_t front = 0, got = 0;
        bool ended = false;
        takeblockfromring(ring, bytes, front, got, ended, out.failure);
        handedover += got > 0 && bytes.data() != given ? std::size_t{1} : std::size_t{0};
        out.bytes.append(bytes.data() + front, got);
        if (ended) break;
    }
    stopring(ring);
    return out;
}

// The thread hands on exactly what decompressing in the reader's own time
// does, up to the same failure, whatever the size of the reads.
TEST(aheadring, gives_the_bytes_and_the_failure_of_reading_in_turn) {
    std::string text;
    for (int k = 0; k < 200000; ++k) text += std::to_string(k * 7919 % 100003) + (k % 9 ? " " : "\n");
    const std::string whole = gzipbytes(text);
    std::string damaged = whole;
    damaged[damaged.size() - 8] = static_cast<char>(damaged[damaged.size() - 8] ^ 1);
    tempfolder folder;
    for (const std::string& file : {whole, whole.substr(0, whole.size() / 2), damaged, gzipbytes("")}) {
        putfile(folder.path / "t.gz", file);
        readout plain = readall((folder.path / "t.gz").string(), false, 1 << 16);
        for (std::size_t room : {std::size_t{1} << 16, std::size_t{1000}, std::size_t{3} << 20}) {
            readout ahead = readall((folder.path / "t.gz").string(), true, room);
            EXPECT_EQ(ahead.bytes, plain.bytes);
            EXPECT_EQ(ahead.failure.kind, plain.failure.kind);
            EXPECT_EQ(ahead.failure.detail, plain.failure.detail);
        }
    }
    EXPECT_EQ(readall((folder.path / "t.gz").string(), true, 100).bytes, "");
}

// Whole blocks are handed over as they are, every one but a block the reader
// had begun to take, at every block size and every place that first read
// ends; the bytes and the failure are those of reading in turn.
TEST(aheadring, hands_over_whole_blocks_without_a_copy) {
    std::string text;
    for (int k = 0; k < 30000; ++k) text += std::to_string(k * 7919 % 100003) + (k % 9 ? " " : "\n");
    const std::string whole = gzipbytes(text);
    std::string damaged = whole;
    damaged[damaged.size() - 8] = static_cast<char>(damaged[damaged.size() - 8] ^ 1);
    tempfolder folder;
    for (const std::string& file : {whole, damaged}) {
        putfile(folder.path / "t.gz", file);
        readout plain = readall((folder.path / "t.gz").string(), false, 1 << 16);
        for (std::size_t blocksize : {std::size_t{61}, std::size_t{4096}, std::size_t{65536}, text.size(), text.size() + 1}) {
            for (std::size_t head : {std::size_t{0}, std::size_t{1}, blocksize - 1, blocksize, blocksize + 1}) {
                SCOPED_TRACE(testing::Message() << "block " << blocksize << " head " << head);
                std::size_t handedover = 0;
                readout blocks = readblocks((folder.path / "t.gz").string(), blocksize, head, handedover);
                EXPECT_TRUE(blocks.bytes == plain.bytes);
                EXPECT_EQ(blocks.failure.kind, plain.failure.kind);
                EXPECT_EQ(blocks.failure.detail, plain.failure.detail);
                // Every block after those the first read took from, the last but one at least.
                std::size_t count = (plain.bytes.size() + blocksize - 1) / blocksize;
                std::size_t touched = (head + blocksize - 1) / blocksize;
                if (count > touched + 1) {
                    EXPECT_GE(handedover, count - touched - 1);
                }
            }
        }
    }
}

// A reader with room for a whole step's block takes the decompressed bytes
// where they are made; one with less, a copy of them.
TEST(aheadring, a_reader_with_room_for_a_block_takes_it_in_place) {
    std::string text;
    for (int k = 0; k < 200000; ++k) text += std::to_string(k % 1009) + " ";
    tempfolder folder;
    putfile(folder.path / "t.gz", gzipbytes(text));
    for (std::size_t room : {std::size_t{1} << 20, std::size_t{1000}}) {
        SCOPED_TRACE(room);
        resetfastcounts();
        readout plain = readall((folder.path / "t.gz").string(), false, room);
        EXPECT_TRUE(plain.bytes == text);
        if (room >= (std::size_t{256} << 10)) {
            EXPECT_GE(fastcount.inplace.load(), text.size() / room);
        } else {
            EXPECT_EQ(fastcount.inplace.load(), 0u);
        }
    }
}

// A pipe whose writer writes nothing more leaves the thread waiting in its
// read: stopping must end it all the same, or a run that fails early would
// wait for the writer.
TEST(aheadring, stopping_ends_the_thread_waiting_for_a_pipe) {
    int ends[2];
    ASSERT_EQ(pipe(ends), 0);
    ASSERT_EQ(write(ends[1], "3 name", 6), 6);
    {
        bytesource source;
        source.fd = ends[0];  // the source closes it
        aheadring ring;
        ASSERT_EQ(startring(ring, source, 1 << 20, 64), 0);
        // The thread has read what there is and waits for more.
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        auto start = std::chrono::steady_clock::now();
        stopring(ring);
        EXPECT_FALSE(running(ring.worker));
        EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(2));
    }
    close(ends[1]);
}

// A reader that stops early leaves the thread waiting for room: stopping
// must end it.
TEST(aheadring, closing_early_ends_the_thread) {
    std::string text(20 << 20, '7');
    tempfolder folder;
    putfile(folder.path / "t.gz", gzipbytes(text));
    bytesource source;
    ASSERT_EQ(opensource((folder.path / "t.gz").string(), source), 0);
    ASSERT_TRUE(startdecompressing(source, compression::gzip, {}));
    aheadring ring;
    ASSERT_EQ(startring(ring, source, 1 << 20, 64), 0);
    char block[100];
    readfailure failure;
    EXPECT_EQ(takefromring(ring, block, sizeof block, failure), sizeof block);
    stopring(ring);
    EXPECT_FALSE(running(ring.worker));
}

}  // namespace
