/*
 * Builds small compressed inputs in memory with zlib, zstd, liblzma and bzip2, and decodes such
 * files again as a yardstick for the tests. The makers take text and return the whole file as a
 * string. They allocate by the library's size bound, compress, then trim to what was written; the
 * odd variants set unusual stream parameters or edit the header bytes of an ordinary file. On the
 * reading side, one function walks a file part by part through a shared stepping loop and returns
 * only sizes, while another returns the text ISA-L yields.
 */
#include "packing.hpp"

#include <bzlib.h>
#include <isa-l/igzip_lib.h>
#include <lzma.h>
#include <zlib.h>
#include <zstd.h>

#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

namespace {

// Deflates `text` whole with a stream set up for gzip, with `room` bytes
// to spare for a header of its own, and ends the stream.
std::string deflatewhole(z_stream& z, const std::string& text, std::size_t room) {
    // The bound is what lets the single Z_FINISH call below complete the stream, since there is no
    // loop to supply more output. The stream must already be initialised, as the bound depends on
    // its settings.
    std::string out(deflateBound(&z, text.size()) + room, '\0');
    z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(text.data()));
    z.avail_in = static_cast<uInt>(text.size());
    z.next_out = reinterpret_cast<Bytef*>(out.data());
    z.avail_out = static_cast<uInt>(out.size());
    deflate(&z, Z_FINISH);
    out.resize(z.total_out);
    deflateEnd(&z);
    return out;
}

}  // namespace

std::string gzipbytes(const std::string& text, int level) {
    z_stream z{};
    // Adding 16 to the window bits asks zlib for a gzip wrapper instead of its own: 16 + 15 = 31,
    // with a 32 KB window.
    deflateInit2(&z, level, Z_DEFLATED, 16 + MAX_WBITS, 8, Z_DEFAULT_STRATEGY);
    return deflatewhole(z, text, 0);
}

std::string gzipbytes(const std::string& text) { return gzipbytes(text, 6); }

std::string gzipcheckedheader(const std::string& text, bool fields) {
    z_stream z{};
    deflateInit2(&z, 6, Z_DEFLATED, 16 + MAX_WBITS, 8, Z_DEFAULT_STRATEGY);
    unsigned char extra[] = "ab\x04\x00data";
    unsigned char name[] = "table.txt";
    unsigned char comment[] = "pairwise distances";
    gz_header header{};
    header.hcrc = 1;
    if (fields) {
        header.extra = extra;
        header.extra_len = sizeof extra - 1;
        header.name = name;
        header.comment = comment;
    }
    // zlib keeps a pointer to the header and reads it while deflating, so the header and its
    // arrays must outlive the next call. The added fields and the CRC come to well under the 100
    // spare bytes.
    deflateSetHeader(&z, &header);
    return deflatewhole(z, text, 100);
}

// With the content checksum on, so that a changed literal shows too.
std::string zstdbytes(const std::string& text) {
    std::string out(ZSTD_compressBound(text.size()), '\0');
    ZSTD_CCtx* context = ZSTD_createCCtx();
    ZSTD_CCtx_setParameter(context, ZSTD_c_checksumFlag, 1);
    std::size_t size = ZSTD_compress2(context, out.data(), out.size(), text.data(), text.size());
    ZSTD_freeCCtx(context);
    // zstd returns errors as huge size values, so the test keeps a failure from becoming an
    // enormous resize and yields an empty string.
    out.resize(ZSTD_isError(size) ? 0 : size);
    return out;
}

std::string zstdlongwindow(const std::string& text) {
    std::string out(ZSTD_compressBound(text.size()) + 64, '\0');
    ZSTD_CCtx* context = ZSTD_createCCtx();
    ZSTD_CCtx_setParameter(context, ZSTD_c_windowLog, 31);
    ZSTD_CCtx_setParameter(context, ZSTD_c_checksumFlag, 1);
    ZSTD_CCtx_setParameter(context, ZSTD_c_contentSizeFlag, 0);
    ZSTD_outBuffer output{out.data(), out.size(), 0};
    ZSTD_inBuffer input{text.data(), text.size(), 0};
    // Not ended in the first call, so zstd never learns the size and does not
    // shrink the window to fit it.
    std::size_t left = ZSTD_compressStream2(context, &output, &input, ZSTD_e_continue);
    // ZSTD_e_end returns the bytes still to be flushed, so 0 means the frame is complete. An error
    // code is also above 0, but the ZSTD_isError test on the next round ends the loop.
    while (!ZSTD_isError(left) && (left = ZSTD_compressStream2(context, &output, &input, ZSTD_e_end)) > 0) {
    }
    ZSTD_freeCCtx(context);
    out.resize(ZSTD_isError(left) ? 0 : output.pos);
    return out;
}

std::string xzbytes(const std::string& text) {
    std::string out(lzma_stream_buffer_bound(text.size()), '\0');
    std::size_t size = 0;
    // The encoder writes from position `size` and advances it only on success, so a failure leaves
    // 0 and an empty result.
    lzma_easy_buffer_encode(6, LZMA_CHECK_CRC64, nullptr, reinterpret_cast<const uint8_t*>(text.data()),
                            text.size(), reinterpret_cast<uint8_t*>(out.data()), &size, out.size());
    out.resize(size);
    return out;
}

std::string xzlargedictionary(const std::string& text) {
    std::string file = xzbytes(text);
    auto* bytes = reinterpret_cast<uint8_t*>(file.data());
    lzma_stream_flags flags{};
    if (lzma_stream_header_decode(&flags, bytes) != LZMA_OK) return {};
    // The block header follows the 12 bytes of the stream header.
    constexpr std::size_t header = 12;
    lzma_filter filters[LZMA_FILTERS_MAX + 1];
    lzma_block block{};
    block.check = flags.check;
    block.filters = filters;
    // The decoder needs the check type and header size filled in beforehand. A size byte b stands
    // for (b + 1) * 4 bytes, so 2 would mean 12.
    block.header_size = lzma_block_header_size_decode(bytes[header]);
    if (lzma_block_header_decode(&block, nullptr, bytes + header) != LZMA_OK) return {};
    // LZMA2 can state this size exactly, being 2^30 + 2^29 bytes.
    static_cast<lzma_options_lzma*>(filters[0].options)->dict_size = uint32_t{1536} << 20;
    // Encoding over the old header also renews its CRC32. The dictionary size takes one byte
    // whatever its value, so the header keeps its length and the data and index behind it stay
    // valid.
    lzma_ret encoded = lzma_block_header_encode(&block, bytes + header);
    for (lzma_filter& filter : filters) {
        if (filter.id == LZMA_VLI_UNKNOWN) break;
        // The decode allocated these options with malloc, as no allocator was given, and they are
        // released whether or not the encoding succeeded.
        std::free(filter.options);
    }
    return encoded == LZMA_OK ? file : std::string();
}

std::string bzip2bytes(const std::string& text) {
    // bzip2 asks for 1% plus 600 bytes above the input: 10,000 bytes of text get 10,700.
    std::string out(text.size() + text.size() / 100 + 600, '\0');
    auto size = static_cast<unsigned int>(out.size());
    BZ2_bzBuffToBuffCompress(out.data(), &size, const_cast<char*>(text.data()),
                             static_cast<unsigned int>(text.size()), 1, 0, 0);
    out.resize(size);
    return out;
}

// A zstd skippable frame, which a decoder steps over.
std::string skippableframe(const std::string& content) {
    std::string frame = "\x50\x2a\x4d\x18";
    // The length follows as four bytes, lowest first: 300 becomes 2c 01 00 00. The content must
    // therefore be shorter than 2^32 bytes.
    for (int shift = 0; shift < 32; shift += 8) frame += static_cast<char>((content.size() >> shift) & 0xff);
    return frame + content;
}

std::string isalinflated(const std::string& file) {
    auto state = std::make_unique<inflate_state>();
    isal_inflate_init(state.get());
    state->crc_flag = ISAL_GZIP;
    // All members share this one buffer of 16 MiB, and text beyond it is not returned.
    std::string out(std::size_t{1} << 24, '\0');
    state->next_in = reinterpret_cast<uint8_t*>(const_cast<char*>(file.data()));
    state->avail_in = static_cast<uint32_t>(file.size());
    state->next_out = reinterpret_cast<uint8_t*>(out.data());
    state->avail_out = static_cast<uint32_t>(out.size());
    // Goes round again only when a member has ended and input remains. With two members, the first
    // call leaves input and leads to a reset; the second uses it up and ends the loop.
    while (isal_inflate(state.get()) == ISAL_DECOMP_OK && state->block_state == ISAL_BLOCK_FINISH &&
           state->avail_in > 0) {
        isal_inflate_reset(state.get());
        state->crc_flag = ISAL_GZIP;
    }
    // Measured from the output pointer, which runs on across resets, so the text of all members
    // counts.
    out.resize(static_cast<std::size_t>(reinterpret_cast<char*>(state->next_out) - out.data()));
    return out;
}

std::string gzipemptyextra(const std::string& text) {
    std::string file = gzipbytes(text);
    // FEXTRA, and after the ten fixed bytes an XLEN of 0 with no field after it.
    file[3] = static_cast<char>(file[3] | 4);
    // The trailer's CRC32 and length cover only the text, so they still hold after the insertion.
    return file.insert(10, std::string(2, '\0'));
}

namespace {

// Decompresses one part of `file` from `at` with `step`, which takes input
// and room and tells whether the part has ended; the part's size, or npos
// when it does not end cleanly. `at` is left after the part.
template <typename stepper>
std::size_t partsize(const std::string& file, std::size_t& at, stepper step) {
    // Overwritten at each step, since only the number of bytes matters.
    std::string room(std::size_t{1} << 16, '\0');
    std::size_t size = 0;
    for (;;) {
        std::size_t taken = 0, given = 0;
        int ended = step(file.data() + at, file.size() - at, room.data(), room.size(), taken, given);
        at += taken;
        size += given;
        // Tested after the counts are added, because the last step may both deliver bytes and end
        // the part.
        if (ended != 0) return ended > 0 ? size : std::string::npos;
        // A cut part makes no progress once its input is used up; without this test the loop would
        // never end.
        if (taken == 0 && given == 0) return std::string::npos;
    }
}

}  // namespace

std::vector<std::size_t> partsizes(const std::string& format, const std::string& file) {
    std::vector<std::size_t> sizes;
    for (std::size_t at = 0; at < file.size();) {
        std::size_t size = std::string::npos;
        if (format == "gzip") {
            z_stream z{};
            inflateInit2(&z, 16 + MAX_WBITS);
            size = partsize(file, at, [&](const char* in, std::size_t insize, char* out, std::size_t outsize,
                                          std::size_t& taken, std::size_t& given) {
                z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(in));
                z.avail_in = static_cast<uInt>(insize);
                z.next_out = reinterpret_cast<Bytef*>(out);
                z.avail_out = static_cast<uInt>(outsize);
                int status = inflate(&z, Z_NO_FLUSH);
                taken = insize - z.avail_in;
                given = outsize - z.avail_out;
                // Z_BUF_ERROR only means that nothing could be done in this call, so it counts as
                // unfinished and partsize decides whether to stop.
                return status == Z_STREAM_END ? 1 : status == Z_OK || status == Z_BUF_ERROR ? 0 : -1;
            });
            inflateEnd(&z);
        } else if (format == "zstd") {
            std::size_t frame = ZSTD_findFrameCompressedSize(file.data() + at, file.size() - at);
            unsigned long long content = ZSTD_getFrameContentSize(file.data() + at, file.size() - at);
            // The output is allocated from the header's content size, so a frame that leaves it
            // out ends the list.
            if (ZSTD_isError(frame) || content == ZSTD_CONTENTSIZE_UNKNOWN || content == ZSTD_CONTENTSIZE_ERROR) break;
            std::string out(content, '\0');
            // Given just this frame's bytes, as ZSTD_decompress would otherwise go on into the
            // frames after it.
            if (ZSTD_decompress(out.data(), out.size(), file.data() + at, frame) == content) size = content;
            at += frame;
        } else if (format == "xz" || format == "bzip2") {
            lzma_stream xz = LZMA_STREAM_INIT;
            bz_stream bz{};
            bool xzformat = format == "xz";
            // UINT64_MAX lifts liblzma's memory limit, so a large dictionary is not refused.
            // Without the flag for concatenated streams, the decoder stops after one, which gives
            // each its own size.
            if (xzformat ? lzma_stream_decoder(&xz, UINT64_MAX, 0) != LZMA_OK : BZ2_bzDecompressInit(&bz, 0, 0) != BZ_OK)
                break;
            size = partsize(file, at, [&](const char* in, std::size_t insize, char* out, std::size_t outsize,
                                          std::size_t& taken, std::size_t& given) {
                if (xzformat) {
                    xz.next_in = reinterpret_cast<const uint8_t*>(in);
                    xz.avail_in = insize;
                    xz.next_out = reinterpret_cast<uint8_t*>(out);
                    xz.avail_out = outsize;
                    // After the first LZMA_FINISH, liblzma insists that each call offers exactly
                    // the input the last one left; partsize does so by moving `at` by `taken`.
                    lzma_ret status = lzma_code(&xz, LZMA_FINISH);
                    taken = insize - xz.avail_in;
                    given = outsize - xz.avail_out;
                    return status == LZMA_STREAM_END ? 1 : status == LZMA_OK || status == LZMA_BUF_ERROR ? 0 : -1;
                }
                bz.next_in = const_cast<char*>(in);
                bz.avail_in = static_cast<unsigned>(insize);
                bz.next_out = out;
                bz.avail_out = static_cast<unsigned>(outsize);
                int status = BZ2_bzDecompress(&bz);
                taken = insize - bz.avail_in;
                given = outsize - bz.avail_out;
                return status == BZ_STREAM_END ? 1 : status == BZ_OK ? 0 : -1;
            });
            if (xzformat)
                lzma_end(&xz);
            else
                BZ2_bzDecompressEnd(&bz);
        }
        // A failed part ends the list but keeps the sizes before it. An unknown format never sets
        // `size`, so it stops here on the first round with an empty list.
        if (size == std::string::npos) break;
        sizes.push_back(size);
    }
    return sizes;
}
