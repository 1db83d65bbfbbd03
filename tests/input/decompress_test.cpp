/*
 * Runs `decompress` directly on files packed in memory, with no reader or thread around it, and
 * compares the bytes, the final status and the exact words of a failure. A test packs a
 * `sampletext`, may cut it or change a byte or bit, and passes it to `feed`, which steps the
 * stream until it ends, fails or stops moving. Most checks run under both `whole` and `uneven`,
 * since a header, check value or magic split between two calls takes other paths than one seen at
 * once. Only the move test, which calls `decompress` itself, and the `guessformat` test do without
 * `feed`.
 */
#include "input/decompressor.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "packing.hpp"

namespace {

// A table-like text of about `lines` lines whose numbers vary enough that the
// compressors make several blocks of it.
std::string sampletext(int lines) {
    std::string text;
    // The seed is fixed, so every run packs the same text and the cut and flip positions stay put.
    // A line depends only on the lines before it, so a shorter sample is a prefix of a longer one:
    // `sampletext(40)` begins `sampletext(80)`.
    uint32_t state = 12345;
    for (int i = 0; i < lines; ++i) {
        text += std::to_string(100 + i) + " item" + std::to_string(i);
        for (int j = 0; j < 12; ++j) {
            // Unsigned 32-bit arithmetic wraps, which keeps the sequence the same on every
            // platform. The lowest bits of such a generator repeat after short periods, so bits 0
            // to 7 are never printed.
            state = state * 1664525u + 1013904223u;
            // The parts range over 0 to 4095 and 0 to 255, so a number takes at most nine bytes
            // with its space, as in " 4095.255". A line of a 3000-line text is then at most 122
            // bytes and the text at most 366000, which fits the single 1 MiB room of `whole`.
            text += ' ' + std::to_string(state >> 20) + '.' + std::to_string((state >> 8) & 0xff);
        }
        text += '\n';
    }
    return text;
}

struct format {
    const char* name;
    compression kind;
    // Packs a text into one complete stream; tests join several results to make files of many
    // members or frames.
    std::string (*compress)(const std::string&);
};

const format formats[] = {
    {"gzip", compression::gzip, gzipbytes},
    {"zstd", compression::zstd, zstdbytes},
    {"xz", compression::xz, xzbytes},
    {"bzip2", compression::bzip2, bzip2bytes},
};

// How the input arrives and how much room each step has.
struct feeding {
    // Element 0 is the first input given. Later sizes are picked by the step number at which input
    // runs out, not one after the other, so some may be skipped.
    std::vector<std::size_t> pieces;
    // Picked by step number, starting from element 1: under `uneven` the first step has room for
    // 13 bytes, and the room of 1 comes first at step 5.
    std::vector<std::size_t> rooms;
};

// The piece is larger than any file here, so the first call sees all the input and is already told
// that it is the last.
const feeding whole{{std::size_t{1} << 30}, {std::size_t{1} << 20}};
// Lists of 8 and 5 entries share no factor, so piece sizes and rooms keep meeting in new pairs.
// The ones and twos split headers, trailers and magics between calls; the large entries keep the
// run short.
const feeding uneven{{1, 7, 3, 300, 2, 4096, 1, 61}, {1, 13, 700, 2, 65536}};

struct outcome {
    std::string out;  // what the steps handed on
    // Stays `going` when `feed` gives up on a stuck stream, so a test that expects either `ended`
    // or `failed` fails on it.
    streamstatus status = streamstatus::going;
    std::string problem;
};

// Drives `decompress` as a reader would: more input only once all that was
// given is taken, the last piece marked as the last.
outcome feed(compression kind, const std::string& file, const feeding& how) {
    decompressor stream;
    outcome result;
    if (startdecompressor(stream, kind) != 0) {
        // These words match none of the expected problems, so a stream that cannot start is not
        // taken for a damaged one.
        result.problem = "cannot start";
        result.status = streamstatus::failed;
        return result;
    }
    const auto* bytes = reinterpret_cast<const unsigned char*>(file.data());
    std::size_t pos = 0;
    // `avail` is the end of the input given so far, counted from the start of the file, and `pos`
    // is how much of it was taken; the decompressor sees the bytes between them.
    std::size_t avail = std::min(file.size(), how.pieces[0]);
    std::vector<char> out(*std::max_element(how.rooms.begin(), how.rooms.end()));
    int idle = 0;
    for (std::size_t step = 1;; ++step) {
        std::size_t room = how.rooms[step % how.rooms.size()];
        // An empty file is on its last piece from the first step. Once set, this stays true while
        // steps go on with no input left, which is when held-back output is drained or a cut is
        // reported.
        bool last = avail == file.size();
        streamstep got = decompress(stream, bytes + pos, avail - pos, out.data(), room, last);
        EXPECT_LE(got.taken, avail - pos);
        EXPECT_LE(got.given, room);
        if (got.status == streamstatus::failed) {
            // Bytes decoded before a fault must therefore come from an earlier step that did not
            // fail. The tests that expect a prefix along with a failure rely on this.
            EXPECT_EQ(got.given, 0u) << "a failing step hands nothing on";
            result.status = got.status;
            result.problem = got.problem;
            return result;
        }
        result.out.append(out.data(), got.given);
        pos += got.taken;
        if (got.status == streamstatus::ended) {
            // Ending means that the whole file was taken, ignored bytes after the last stream
            // included, so a decompressor that stops at the end of its own data does not pass.
            EXPECT_EQ(pos, file.size());
            result.status = got.status;
            return result;
        }
        // A step that neither takes nor gives may still be changing state inside, so a few in a
        // row are allowed. The fourth one without new input counts as stuck, which turns an
        // endless loop into a failed test.
        idle = got.taken == 0 && got.given == 0 ? idle + 1 : 0;
        // New input comes only when the old is used up. A step that ran out of room leaves bytes
        // between `pos` and `avail`, and the next step offers them again.
        if (pos == avail && !last) {
            avail = std::min(file.size(), avail + how.pieces[step % how.pieces.size()]);
            idle = 0;
        }
        if (idle > 3) {
            result.problem = "stuck";
            return result;
        }
    }
}

const std::string cutshorttext = "the compressed data is cut short";

// Cut points: every byte near both ends, then about 150 spread between.
std::vector<std::size_t> cutpoints(std::size_t size) {
    std::vector<std::size_t> cuts;
    // For a file of 3000 bytes the stride is 21. Adding one keeps it above zero for files shorter
    // than 150 bytes, where the remainder below would otherwise divide by zero.
    std::size_t stride = size / 150 + 1;
    // Cut 0, the empty file, is included and the full size is not, so each result is a true cut
    // and also a valid index for the tests that change a byte. Writing `cut + 40 >= size` avoids
    // the wrap of `size - 40` on short files; up to 80 bytes, every position is taken.
    for (std::size_t cut = 0; cut < size; ++cut)
        if (cut < 40 || cut + 40 >= size || cut % stride == 0) cuts.push_back(cut);
    return cuts;
}

TEST(decompress, every_format_gives_the_original_bytes_however_it_is_fed) {
    std::string text = sampletext(3000);
    // The text is split at a byte count, not at a line end, so joined streams must give their
    // bytes back with nothing added or lost at the seam.
    std::string half = text.substr(0, 70001), rest = text.substr(70001);
    for (const format& f : formats) {
        std::string single = f.compress(text);
        std::string several = f.compress(half) + f.compress(rest);
        for (const std::string* file : {&single, &several}) {
            for (const feeding* how : {&whole, &uneven}) {
                SCOPED_TRACE(std::string(f.name) + (file == &single ? " single" : " several") +
                             (how == &whole ? " whole" : " uneven"));
                outcome got = feed(f.kind, *file, *how);
                EXPECT_EQ(got.status, streamstatus::ended) << got.problem;
                EXPECT_TRUE(got.out == text) << got.out.size() << " of " << text.size() << " bytes";
            }
        }
    }
}

TEST(decompress, zstd_steps_over_skippable_frames) {
    std::string text = sampletext(500);
    // One skippable frame stands before any data and an empty one between two data frames, so both
    // the start of the file and the step from frame to frame are covered.
    std::string file = skippableframe("not a table") + zstdbytes(text.substr(0, 9000)) + skippableframe("") +
                       zstdbytes(text.substr(9000));
    for (const feeding* how : {&whole, &uneven}) {
        outcome got = feed(compression::zstd, file, *how);
        EXPECT_EQ(got.status, streamstatus::ended) << got.problem;
        EXPECT_TRUE(got.out == text);
    }
}

// A frame may ask for a window of 2^31 bytes (zstd --long=31) and is read;
// one that asks for more than libzstd ever keeps is refused, but not as
// damage.
TEST(decompress, zstd_reads_windows_up_to_2_gb_and_names_a_larger_one_a_want_of_memory) {
    std::string text = sampletext(200);
    std::string file = zstdlongwindow(text);
    // Byte 5 is the window descriptor, after the four magic bytes and the frame header descriptor.
    // Its upper five bits hold the exponent less 10, so 21 << 3 means 2^31. If the packer laid the
    // header out otherwise, the change below would hit another field.
    ASSERT_EQ(static_cast<unsigned char>(file.at(5)), (31 - 10) << 3);
    for (const feeding* how : {&whole, &uneven}) {
        outcome got = feed(compression::zstd, file, *how);
        EXPECT_EQ(got.status, streamstatus::ended) << got.problem;
        EXPECT_TRUE(got.out == text);
    }
    file[5] = static_cast<char>((32 - 10) << 3);
    outcome got = feed(compression::zstd, file, whole);
    EXPECT_EQ(got.problem,
              "the compressed data needs more memory than can be had: Frame requires too much memory for decoding");
}

TEST(decompress, empty_contents_end_cleanly) {
    for (const format& f : formats) {
        SCOPED_TRACE(f.name);
        // Even an empty text packs to a stream with a header and an end, unlike the file of no
        // bytes at cut 0, which counts as cut short.
        outcome got = feed(f.kind, f.compress(""), uneven);
        EXPECT_EQ(got.status, streamstatus::ended) << got.problem;
        EXPECT_EQ(got.out, "");
    }
}

TEST(decompress, a_cut_file_is_cut_short_after_a_prefix_of_the_original) {
    std::string text = sampletext(400);
    for (const format& f : formats) {
        std::string file = f.compress(text);
        for (std::size_t cut : cutpoints(file.size())) {
            SCOPED_TRACE(std::string(f.name) + " cut at " + std::to_string(cut) + " of " +
                         std::to_string(file.size()));
            outcome got = feed(f.kind, file.substr(0, cut), uneven);
            ASSERT_EQ(got.status, streamstatus::failed) << got.problem;
            EXPECT_EQ(got.problem, cutshorttext);
            // How much comes out before the cut is left open, as it differs by format and by
            // feeding; what does come out must match the original from its first byte.
            EXPECT_EQ(got.out, text.substr(0, got.out.size()));
        }
    }
}

// At a cut the gzip step hands on what ISA-L inflates of the bytes there: no
// byte is made up for those it holds back. Fed in pieces, ISA-L itself hands
// on a byte or two more at some cuts than fed the file whole.
TEST(decompress, a_cut_gzip_file_hands_on_what_isal_inflates_of_it) {
    std::string text = sampletext(400);
    // The text of the two-member case below: its first member holds the first 100 bytes of `text`,
    // its second all of it.
    std::string several = text.substr(0, 100) + text;
    struct gzipcase {
        std::string file;
        // A reference, so the strings it names must outlive the table of cases; `text` and
        // `several` do.
        const std::string& original;
    };
    // Stored blocks too: level 0 writes them.
    const gzipcase cases[] = {
        {gzipbytes(text), text},
        {gzipbytes(text, 0), text},
        {gzipbytes(text, 1), text},
        {gzipbytes(text.substr(0, 100)) + gzipbytes(text), several},
    };
    for (const gzipcase& c : cases) {
        for (std::size_t cut : cutpoints(c.file.size())) {
            SCOPED_TRACE("cut at " + std::to_string(cut) + " of " + std::to_string(c.file.size()));
            std::string expected = isalinflated(c.file.substr(0, cut));
            // Checks the yardstick first: if ISA-L's own output were not a prefix of the text,
            // comparing with it would prove nothing.
            ASSERT_EQ(expected, c.original.substr(0, expected.size()));
            outcome got = feed(compression::gzip, c.file.substr(0, cut), whole);
            EXPECT_EQ(got.problem, cutshorttext);
            EXPECT_TRUE(got.out == expected) << got.out.size() << " bytes, ISA-L gives " << expected.size();
            got = feed(compression::gzip, c.file.substr(0, cut), uneven);
            EXPECT_EQ(got.problem, cutshorttext);
            EXPECT_GE(got.out.size(), expected.size());
            EXPECT_LE(got.out.size(), expected.size() + 2);
            EXPECT_EQ(got.out, c.original.substr(0, got.out.size()));
        }
    }
}

// What a flipped bit must do: be refused, go unseen (a header field that does
// not matter, which must not be refused either), or either (a byte that holds
// the padding bits after the last code).
enum class flipeffect { refused, unseen, either };

// The answers hold only for the flip the test makes, bit `at % 8` of byte `at`. Byte 4 of a zstd
// frame goes unseen because that bit is bit 4, and '1' (0x31) becomes '9' (0x39) because byte 3
// has bit 3 flipped. With another mask these cases must be worked out anew.
flipeffect expectedflip(compression kind, std::size_t at, std::size_t size) {
    switch (kind) {
        case compression::gzip:
            if (at >= 4 && at <= 9) return flipeffect::unseen;  // the time, extra flags and OS
            // The gzip trailer is eight bytes, a CRC32 and a length, so the deflate data ends at
            // `size - 9`.
            if (at == size - 9) return flipeffect::either;       // the deflate data's last byte
            break;
        case compression::zstd:
            if (at == 4) return flipeffect::unseen;  // bit 4 of the frame header, which decoders leave alone
            break;
        case compression::bzip2:
            if (at == 3) return flipeffect::unseen;        // the block size: '1' becomes '9'
            if (at == size - 1) return flipeffect::either;  // the stream's last byte
            break;
        // xz has no exempt byte: a change at any tested position must be refused.
        default: break;
    }
    return flipeffect::refused;
}

// Every byte of a file is checked by its format, check values and the fields
// after them too.
TEST(decompress, a_changed_byte_fails_unless_it_is_a_field_that_does_not_matter) {
    std::string text = sampletext(150);
    for (const format& f : formats) {
        std::string file = f.compress(text);
        for (std::size_t at : cutpoints(file.size())) {
            std::string changed = file;
            changed[at] = static_cast<char>(changed[at] ^ (1 << (at % 8)));
            SCOPED_TRACE(std::string(f.name) + " byte " + std::to_string(at) + " of " +
                         std::to_string(file.size()));
            outcome got = feed(f.kind, changed, uneven);
            flipeffect effect = expectedflip(f.kind, at, file.size());
            if (got.status == streamstatus::failed) {
                EXPECT_NE(effect, flipeffect::unseen) << got.problem;
                // Being cut short is a fair answer too: a changed length or code can make the
                // decoder want more bytes than the file has.
                EXPECT_TRUE(got.problem == cutshorttext || got.problem.starts_with("the compressed data is damaged: "))
                    << got.problem;
            } else {
                EXPECT_NE(effect, flipeffect::refused) << "a change unseen";
                // Also catches a stuck stream, whose status is neither failed nor ended.
                ASSERT_EQ(got.status, streamstatus::ended) << got.problem;
                EXPECT_TRUE(got.out == text) << "ended with other bytes";
            }
        }
    }
}

// bzip2 writes its fields most significant bit first, with no byte alignment
// after the first block.
bool bitat(const std::string& file, std::size_t bit) {
    // Bit 0 is the top bit of byte 0. Bit 32, where the first bzip2 block starts after the four
    // bytes of "BZh1", is the top bit of byte 4.
    return (static_cast<unsigned char>(file[bit / 8]) >> (7 - bit % 8)) & 1;
}

void flipbit(std::string& file, std::size_t bit) {
    file[bit / 8] = static_cast<char>(file[bit / 8] ^ (1 << (7 - bit % 8)));
}

// The bit where the 48-bit `magic` stands, the first one from `from` on.
std::size_t findmagic(const std::string& file, uint64_t magic, std::size_t from) {
    // Tries every bit position, as later blocks need not start on a byte. It gives `npos` when the
    // magic is absent or fewer than 48 bits are left.
    for (std::size_t bit = from; bit + 48 <= file.size() * 8; ++bit) {
        uint64_t here = 0;
        for (std::size_t k = 0; k < 48; ++k) here = here << 1 | uint64_t{bitat(file, bit + k)};
        if (here == magic) return bit;
    }
    return std::string::npos;
}

// In a stream of one block, the block's check field ends where the index
// starts, and the footer's backward size tells where that is.
std::size_t xzindex(const std::string& file) {
    std::size_t footer = file.size() - 12;
    uint32_t backward = 0;
    // The backward size is the second four-byte field of the 12-byte footer, least significant
    // byte first, so the loop goes from the highest byte down.
    for (std::size_t k = 4; k-- > 0;) backward = backward << 8 | static_cast<unsigned char>(file[footer + 4 + k]);
    // The field holds the index size in units of four bytes, less one: a stored 1 means (1 + 1) *
    // 4 = 8 bytes, so the index starts 8 bytes before the footer.
    return footer - (std::size_t{backward} + 1) * 4;
}

// A bit flipped in any check value is found, each format's own check: xz's
// CRC64 of the block, zstd's content checksum, bzip2's block CRCs and the
// stream's combined CRC.
TEST(decompress, a_wrong_check_value_is_damage_in_every_format) {
    std::string text = sampletext(150);
    std::string large = sampletext(1500);  // two bzip2 blocks of 100 kB
    std::string xz = xzbytes(text);
    // A CRC64 takes eight bytes and stands directly before the index. The assertion on the zero
    // byte that opens an index confirms that the place was worked out rightly.
    std::size_t check = xzindex(xz) - 8;
    ASSERT_EQ(xz[check + 8], '\0') << "the index indicator";
    std::string zstd = zstdbytes(text);
    std::string zstdtwo = zstdbytes(text.substr(0, 5000)) + zstdbytes(text.substr(5000));
    // Packs the first part again only for its length, which tells where the first frame ends
    // within `zstdtwo`.
    std::size_t firstframe = zstdbytes(text.substr(0, 5000)).size();
    std::string bzip2 = bzip2bytes(large);
    constexpr uint64_t blockmagic = 0x314159265359, endmagic = 0x177245385090;
    std::size_t firstblock = findmagic(bzip2, blockmagic, 0);
    // Searching from 48 bits on steps past the magic just found. The assertions below stop the
    // test before a position that was not found is used to flip a bit.
    std::size_t secondblock = findmagic(bzip2, blockmagic, firstblock + 48);
    std::size_t end = findmagic(bzip2, endmagic, secondblock + 48);
    ASSERT_EQ(firstblock, 32u);
    ASSERT_NE(secondblock, std::string::npos);
    ASSERT_NE(end, std::string::npos);
    ASSERT_GT(bzip2.size() * 8, end + 48 + 32);
    ASSERT_LE(bzip2.size() * 8, end + 48 + 32 + 7) << "only padding after the combined CRC";
    struct checkcase {
        const char* name;
        compression kind;
        const std::string& file;
        // Counted as in `bitat`, from the top bit of byte 0. `firstframe * 8 - 9` is thus the
        // lowest bit of the frame's last byte but one, inside its four-byte checksum; in bzip2 a
        // 32-bit CRC follows each 48-bit magic directly, so `+ 48` is its first bit and `+ 48 +
        // 31` its last.
        std::size_t bit;
        const char* problem;
    };
    const char* xzwords = "the compressed data is damaged: corrupt data";
    const char* zstdwords = "the compressed data is damaged: Restored data doesn't match checksum";
    const char* bzip2words = "the compressed data is damaged: data integrity error";
    const checkcase cases[] = {
        {"xz check, first byte", compression::xz, xz, check * 8 + 3, xzwords},
        {"xz check, last byte", compression::xz, xz, check * 8 + 7 * 8, xzwords},
        {"zstd checksum, first byte", compression::zstd, zstd, (zstd.size() - 4) * 8, zstdwords},
        {"zstd checksum, last byte", compression::zstd, zstd, zstd.size() * 8 - 1, zstdwords},
        {"zstd checksum of the first frame", compression::zstd, zstdtwo, firstframe * 8 - 9, zstdwords},
        {"bzip2 first block crc", compression::bzip2, bzip2, firstblock + 48, bzip2words},
        {"bzip2 second block crc", compression::bzip2, bzip2, secondblock + 48 + 31, bzip2words},
        {"bzip2 combined crc", compression::bzip2, bzip2, end + 48 + 5, bzip2words},
    };
    for (const checkcase& c : cases) {
        std::string changed = c.file;
        flipbit(changed, c.bit);
        for (const feeding* how : {&whole, &uneven}) {
            SCOPED_TRACE(std::string(c.name) + (how == &whole ? " whole" : " uneven"));
            outcome got = feed(c.kind, changed, *how);
            EXPECT_EQ(got.status, streamstatus::failed);
            EXPECT_EQ(got.problem, c.problem);
        }
    }
}

void setbyte(std::string& file, std::size_t at, unsigned char value) { file[at] = static_cast<char>(value); }

TEST(decompress, gzip_faults_have_fixed_words) {
    std::string text = sampletext(50);
    std::string file = gzipbytes(text);
    std::size_t end = file.size();
    struct fault {
        std::size_t at;
        unsigned char value;
        const char* problem;
    };
    // Byte 1 is the second magic byte and byte 2 the compression method. The CRC32 begins at `end
    // - 8` and the length ends at `end - 1`; a wrong length is reported in the same words as a
    // wrong CRC.
    const fault faults[] = {
        {1, 0x8c, "the compressed data is damaged: incorrect header check"},
        {2, 7, "the compressed data is damaged: unknown compression method"},
        {end - 8, static_cast<unsigned char>(file[end - 8] ^ 1), "the compressed data is damaged: incorrect data check"},
        {end - 1, static_cast<unsigned char>(file[end - 1] ^ 1), "the compressed data is damaged: incorrect data check"},
    };
    for (const fault& f : faults) {
        SCOPED_TRACE(f.at);
        std::string changed = file;
        setbyte(changed, f.at, f.value);
        for (const feeding* how : {&whole, &uneven}) {
            outcome got = feed(compression::gzip, changed, *how);
            EXPECT_EQ(got.status, streamstatus::failed);
            EXPECT_EQ(got.problem, f.problem);
        }
    }
    // A wrong check value is found only once the bytes it covers are inflated:
    // with room for all of them, none is handed on.
    std::string changed = file;
    setbyte(changed, end - 8, static_cast<unsigned char>(file[end - 8] ^ 1));
    // The text is at most 6100 bytes, so under `whole` one step inflates it all and meets the
    // trailer in the same call. That step fails, and a failing step gives nothing.
    EXPECT_EQ(feed(compression::gzip, changed, whole).out, "");
}

// ISA-L checks a header's CRC16 over the header bytes of its last call only,
// so the header is read here: the check must hold however the bytes arrive,
// and a wrong one is the header's fault, not the data's.
TEST(decompress, a_gzip_header_check_covers_the_whole_header_however_it_arrives) {
    std::string text = sampletext(50);
    std::string bare = gzipcheckedheader(text, false);
    std::string full = gzipcheckedheader(text, true);
    // "pairwise distances" has 18 characters and the zero that ends the comment makes 19, so this
    // is the low byte of the CRC16, the last field of the header.
    std::size_t crc = full.find("pairwise distances") + 19;  // after the comment's zero
    ASSERT_EQ(bare[3], 2);  // FHCRC, and no other flag
    ASSERT_EQ(full[3], 2 | 4 | 8 | 16);
    const std::string headercheck = "the compressed data is damaged: incorrect header check";
    struct headercase {
        std::string name;
        std::string file;
        // Offsets 10 and 11 are the CRC16 of the bare header, right after its ten fixed bytes. In
        // the full header they hold the length of the extra field, so 14 is the third byte of the
        // field's contents.
        std::size_t at;  // the byte changed, or npos
        const std::string& original;
    };
    std::string twice = text + text;
    const headercase cases[] = {
        {"bare", bare, std::string::npos, text},
        {"fields", full, std::string::npos, text},
        {"second member", gzipbytes(text) + full, std::string::npos, twice},
        {"extra field of no bytes", gzipemptyextra(text), std::string::npos, text},
        {"bare, crc low byte", bare, 10, text},
        {"bare, crc high byte", bare, 11, text},
        {"bare, time", bare, 5, text},
        {"fields, crc low byte", full, crc, text},
        {"fields, crc high byte", full, crc + 1, text},
        {"fields, extra", full, 14, text},
        {"fields, name", full, full.find("table.txt") + 3, text},
        {"fields, comment", full, full.find("pairwise") + 4, text},
    };
    const feeding bytewise{{1}, {1 << 20}};
    for (const headercase& c : cases) {
        std::string file = c.file;
        // Flipping 0x20 only changes the case of a letter, so the name and comment keep their ends
        // and only the CRC16 can tell. The changed time, which goes unseen in a header without a
        // check, must be refused here.
        if (c.at != std::string::npos) file[c.at] = static_cast<char>(file[c.at] ^ 0x20);
        for (const feeding* how : {&whole, &uneven, &bytewise}) {
            SCOPED_TRACE(c.name + (how == &whole ? " whole" : how == &uneven ? " uneven" : " bytewise"));
            outcome got = feed(compression::gzip, file, *how);
            if (c.at == std::string::npos) {
                EXPECT_EQ(got.status, streamstatus::ended) << got.problem;
                EXPECT_TRUE(got.out == c.original);
            } else {
                EXPECT_EQ(got.problem, headercheck);
                EXPECT_EQ(got.out, "");
            }
        }
    }
}

TEST(decompress, bytes_after_the_last_gzip_member_or_bzip2_stream_are_ignored_unless_they_start_one) {
    std::string text = sampletext(60);
    struct tail {
        compression kind;
        std::string bytes;
        // When false, the tail counts as the start of another member or stream, and the file is
        // then cut short within it.
        bool ignored;
    };
    const tail tails[] = {
        {compression::gzip, std::string(1, '\0'), true},
        {compression::gzip, std::string(1000, '\0'), true},
        {compression::gzip, "trailing words\n", true},
        {compression::gzip, "\x1f", true},
        {compression::gzip, std::string("\x1f\0\0", 3), true},
        {compression::gzip, "\x1f\x8b", false},
        {compression::gzip, "\x1f\x8b\x08\x00", false},
        {compression::bzip2, std::string(100, '\0'), true},
        {compression::bzip2, "BZ", true},
        {compression::bzip2, "BZh", true},
        {compression::bzip2, "BZhx and more", true},
        {compression::bzip2, "BZh0", true},  // no block size: bzip2 -t ignores it too
        {compression::bzip2, "BZh9", false},
        {compression::bzip2, "BZh91AY&SY", false},
    };
    for (const tail& t : tails) {
        std::string file = (t.kind == compression::gzip ? gzipbytes(text) : bzip2bytes(text)) + t.bytes;
        for (const feeding* how : {&whole, &uneven}) {
            SCOPED_TRACE((t.kind == compression::gzip ? "gzip + " : "bzip2 + ") + std::to_string(t.bytes.size()) +
                         " bytes " + t.bytes.substr(0, 10));
            outcome got = feed(t.kind, file, *how);
            // Holds for both kinds of tail: the good first stream is handed on in full before a
            // cut in the next one is reported.
            EXPECT_TRUE(got.out == text);
            if (t.ignored) {
                EXPECT_EQ(got.status, streamstatus::ended) << got.problem;
            } else {
                EXPECT_EQ(got.status, streamstatus::failed);
                EXPECT_EQ(got.problem, cutshorttext);
            }
        }
    }
}

TEST(decompress, a_damaged_second_member_fails_after_the_first_is_handed_on) {
    std::string first = sampletext(40), second = sampletext(80);
    std::string file = gzipbytes(first) + gzipbytes(second);
    // The fifth byte from the end is the last of the second member's CRC32, so the fault shows
    // only after that member's data has been inflated.
    setbyte(file, file.size() - 5, static_cast<unsigned char>(file[file.size() - 5] ^ 0x10));
    outcome got = feed(compression::gzip, file, uneven);
    EXPECT_EQ(got.status, streamstatus::failed);
    EXPECT_EQ(got.problem, "the compressed data is damaged: incorrect data check");
    // Only the first member's bytes are compared, because small rooms let part of the second out
    // before its check value is reached.
    EXPECT_EQ(got.out.substr(0, first.size()), first);
}

TEST(decompress, plain_bytes_are_copied_through) {
    std::string text = sampletext(20);
    outcome got = feed(compression::none, text, uneven);
    EXPECT_EQ(got.status, streamstatus::ended);
    EXPECT_EQ(got.out, text);
}

TEST(decompress, a_moved_decompressor_keeps_its_state_and_ending_twice_is_harmless) {
    std::string text = sampletext(30);
    std::string file = gzipbytes(text);
    decompressor first;
    ASSERT_EQ(startdecompressor(first, compression::gzip), 0);
    decompressor second = std::move(first);
    // The source must be left marked as having no format, so that the stream has a single owner.
    EXPECT_EQ(first.format, compression::none);
    std::vector<char> out(text.size() + 10);
    // One call is enough: all the input is given and marked as last, and the room exceeds the text
    // by ten bytes.
    streamstep got = decompress(second, reinterpret_cast<const unsigned char*>(file.data()), file.size(), out.data(),
                                out.size(), true);
    EXPECT_EQ(got.status, streamstatus::ended);
    EXPECT_EQ(std::string(out.data(), got.given), text);
    enddecompressor(second);
    enddecompressor(second);
    EXPECT_EQ(second.gzip, nullptr);
}

TEST(guessformat, knows_each_magic_by_its_first_bytes) {
    struct guesscase {
        std::string head;
        compression format;
        // Null both for a format that is read and for plain text; a name is set only along with
        // `compression::none`.
        const char* unsupported;
    };
    // The xz magic ends in a zero byte, so its head is built with a length: a bare literal would
    // stop at the zero and become the five-byte near miss listed further down. Skippable zstd
    // frames may start with any byte from 0x50 to 0x5f, so both ends of that range are here and
    // 0x60 is a miss.
    const guesscase cases[] = {
        {"\x1f\x8b\x08\x00\x00\x00", compression::gzip, nullptr},
        {"\x1f\x8b", compression::gzip, nullptr},
        {"\x28\xb5\x2f\xfd\x24\x00", compression::zstd, nullptr},
        {"\x50\x2a\x4d\x18\x00\x00", compression::zstd, nullptr},
        {"\x5f\x2a\x4d\x18", compression::zstd, nullptr},
        {"\x5a\x2a\x4d\x18\x01\x00", compression::zstd, nullptr},
        {std::string("\xfd\x37\x7a\x58\x5a\x00", 6), compression::xz, nullptr},
        {"BZh91A", compression::bzip2, nullptr},
        {"PK\x03\x04\x14\x00", compression::none, "zip"},
        {"\x04\x22\x4d\x18\x64\x40", compression::none, "lz4"},
        {"\x37\x7a\xbc\xaf\x27\x1c", compression::none, "7z"},
        {"LZIP\x01\x0c", compression::none, "lzip"},
        {"\x1f\x9d\x90\x33\x00\x00", compression::none, "compress"},
        // Too short or near misses are plain text.
        {"\x1f", compression::none, nullptr},
        {"\x28\xb5\x2f", compression::none, nullptr},
        {"\x60\x2a\x4d\x18", compression::none, nullptr},
        {"\xfd\x37\x7a\x58\x5a", compression::none, nullptr},
        {"BZ", compression::none, nullptr},
        {"\x37\x7a\xbc\xaf\x27", compression::none, nullptr},
        {"3 name", compression::none, nullptr},
        {"", compression::none, nullptr},
    };
    for (const guesscase& c : cases) {
        SCOPED_TRACE(c.head);
        magicguess guess = guessformat(reinterpret_cast<const unsigned char*>(c.head.data()), c.head.size());
        EXPECT_EQ(guess.format, c.format);
        // `EXPECT_STREQ` takes null pointers: two nulls are equal, and a null differs from any
        // string.
        EXPECT_STREQ(guess.unsupported, c.unsupported);
    }
}

}  // namespace
