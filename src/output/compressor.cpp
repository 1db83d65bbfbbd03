#include "output/compressor.hpp"

#include <bzlib.h>
#include <isa-l/igzip_lib.h>
#include <lzma.h>
#include <zstd.h>

#include <cerrno>
#include <memory>
#include <new>

namespace {

// The levels are for speed at the sizes of a sub-matrix: ISA-L's level 3
// comes within a tenth of gzip -6, zstd's level 1 beats its default on such
// text, and xz and bzip2 keep their default and best presets. Not ISA-L's
// levels 1 and 2, though faster: their match finder (2.30, in its SSE and
// AVX code) hashes the third byte of a member from a register that still
// holds the address of the stream record, so the bytes it writes depend on
// where the record lies, and pieces compressed on other threads' stacks
// came out a byte longer or shorter now and then.
constexpr int gziplevel = 3;
constexpr int zstdlevel = 1;
constexpr uint32_t xzpreset = 6;
constexpr int bzip2blocks = 9;  // of 100 kB

int gzippiece(const char* text, std::size_t size, bytebuffer& out) {
    // A stored block costs 5 bytes a 64 kB; the header and trailer 18.
    out.resize(size + size / 1024 + 1024);
    // Zeroed: ISA-L reads its hash table before it writes all of it, and
    // what it finds there, while never wrong, would change the bytes.
    std::unique_ptr<uint8_t[]> levelbuffer(new (std::nothrow) uint8_t[ISAL_DEF_LVL3_DEFAULT]());
    if (!levelbuffer) return ENOMEM;
    // Zeroed too: given garbage in it beside garbage in its buffers, the
    // compression changed its bytes about once in ten thousand pieces.
    isal_zstream stream{};
    isal_deflate_stateless_init(&stream);
    stream.level = gziplevel;
    stream.level_buf = levelbuffer.get();
    stream.level_buf_size = ISAL_DEF_LVL3_DEFAULT;
    stream.gzip_flag = IGZIP_GZIP;
    stream.end_of_stream = 1;
    stream.flush = NO_FLUSH;
    stream.next_in = reinterpret_cast<uint8_t*>(const_cast<char*>(text));
    stream.avail_in = static_cast<uint32_t>(size);
    stream.next_out = reinterpret_cast<uint8_t*>(out.data());
    stream.avail_out = static_cast<uint32_t>(out.size());
    if (isal_deflate_stateless(&stream) != COMP_OK) return ENOMEM;
    out.resize(out.size() - stream.avail_out);
    return 0;
}

int zstdpiece(const char* text, std::size_t size, bytebuffer& out) {
    out.resize(ZSTD_compressBound(size));
    ZSTD_CCtx* context = ZSTD_createCCtx();
    if (!context) return ENOMEM;
    // A checksum, as the zstd command writes, so that zstd -t checks the bytes.
    ZSTD_CCtx_setParameter(context, ZSTD_c_compressionLevel, zstdlevel);
    ZSTD_CCtx_setParameter(context, ZSTD_c_checksumFlag, 1);
    std::size_t written = ZSTD_compress2(context, out.data(), out.size(), text, size);
    ZSTD_freeCCtx(context);
    if (ZSTD_isError(written)) return ENOMEM;
    out.resize(written);
    return 0;
}

int xzpiece(const char* text, std::size_t size, bytebuffer& out) {
    out.resize(lzma_stream_buffer_bound(size));
    std::size_t written = 0;
    lzma_ret status = lzma_easy_buffer_encode(xzpreset, LZMA_CHECK_CRC64, nullptr,
                                              reinterpret_cast<const uint8_t*>(text), size,
                                              reinterpret_cast<uint8_t*>(out.data()), &written, out.size());
    if (status != LZMA_OK) return ENOMEM;
    out.resize(written);
    return 0;
}

int bzip2piece(const char* text, std::size_t size, bytebuffer& out) {
    // bzip2's own bound: 1 % more and 600 bytes.
    out.resize(size + size / 100 + 600);
    auto written = static_cast<unsigned int>(out.size());
    int status = BZ2_bzBuffToBuffCompress(out.data(), &written, const_cast<char*>(text),
                                          static_cast<unsigned int>(size), bzip2blocks, 0, 0);
    if (status != BZ_OK) return ENOMEM;
    out.resize(written);
    return 0;
}

}  // namespace

bool formatnamed(const std::string& word, std::optional<outputformat>& format) {
    if (word == "auto") format.reset();
    else if (word == "gzip") format = outputformat::gzip;
    else if (word == "zstd") format = outputformat::zstd;
    else if (word == "xz") format = outputformat::xz;
    else if (word == "bzip2") format = outputformat::bzip2;
    else if (word == "none") format = outputformat::none;
    else return false;
    return true;
}

outputformat formatofname(const std::string& path) {
    std::size_t slash = path.rfind('/');
    std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
    if (name.ends_with(".gz")) return outputformat::gzip;
    if (name.ends_with(".zst")) return outputformat::zstd;
    if (name.ends_with(".xz")) return outputformat::xz;
    if (name.ends_with(".bz2")) return outputformat::bzip2;
    return outputformat::none;
}

std::size_t piecebytes(outputformat format) {
    switch (format) {
        case outputformat::gzip: return std::size_t{1} << 20;
        case outputformat::zstd: return std::size_t{2} << 20;
        case outputformat::xz: return std::size_t{4} << 20;
        // One block of bzip2's 900 kB, which it compresses on its own anyway.
        case outputformat::bzip2: return std::size_t{bzip2blocks} * 100000 - 1000;
        case outputformat::none: break;
    }
    return std::size_t{1} << 20;
}

int compresspiece(outputformat format, const char* text, std::size_t size, bytebuffer& out) {
    switch (format) {
        case outputformat::gzip: return gzippiece(text, size, out);
        case outputformat::zstd: return zstdpiece(text, size, out);
        case outputformat::xz: return xzpiece(text, size, out);
        case outputformat::bzip2: return bzip2piece(text, size, out);
        case outputformat::none: break;
    }
    out.assign(text, text + size);
    return 0;
}
