/*
 * Recognises a compressed format by its first bytes and runs the matching decoder behind one
 * interface. Starting a format creates its state and then sets the format, which each later step
 * uses to choose the decoder; with no format the bytes are copied. At most one state is held at a
 * time, since starting, ending and move assignment all release the old one first.
 */
#include "input/decompressor.hpp"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <utility>

#include "input/bzip2stream.hpp"
#include "input/gzipstream.hpp"
#include "input/xzstream.hpp"
#include "input/zstdstream.hpp"

namespace {

struct magic {
    unsigned char bytes[6];
    // Stored because the unused tail of `bytes` is zero and a zero can also belong to the magic,
    // as in the xz entry.
    std::size_t size;
    compression format;
    const char* unsupported;
};

constexpr magic magics[] = {
    {{0x1f, 0x8b}, 2, compression::gzip, nullptr},
    {{0x28, 0xb5, 0x2f, 0xfd}, 4, compression::zstd, nullptr},
    {{0xfd, 0x37, 0x7a, 0x58, 0x5a, 0x00}, 6, compression::xz, nullptr},
    {{0x42, 0x5a, 0x68}, 3, compression::bzip2, nullptr},
    {{0x50, 0x4b, 0x03, 0x04}, 4, compression::none, "zip"},
    {{0x04, 0x22, 0x4d, 0x18}, 4, compression::none, "lz4"},
    {{0x37, 0x7a, 0xbc, 0xaf, 0x27, 0x1c}, 6, compression::none, "7z"},
    {{0x4c, 0x5a, 0x49, 0x50}, 4, compression::none, "lzip"},
    {{0x1f, 0x9d}, 2, compression::none, "compress"},
};

// zstd's skippable frames, 50..5f 2a 4d 18, may stand before its frames.
bool skippableframe(const unsigned char* head, std::size_t size) {
    // The high four bits alone are compared, so 0x50 to 0x5f all pass. The zip entry also begins
    // with 0x50, but its second byte is 0x4b, not 0x2a.
    return size >= 4 && (head[0] & 0xf0) == 0x50 && head[1] == 0x2a && head[2] == 0x4d && head[3] == 0x18;
}

streamstep copythrough(const unsigned char* in, std::size_t insize, char* out, std::size_t outsize,
                       bool lastinput) {
    std::size_t count = std::min(insize, outsize);
    // Either pointer may be null when there is nothing to copy, which memcpy does not allow even
    // for a count of zero.
    if (count > 0) std::memcpy(out, in, count);
    streamstep step{count, count, streamstatus::going, {}};
    // Ended needs all the input copied: 10 last bytes into room for 4 give 4 and stay going, and
    // the call that copies the final 2 ends.
    if (lastinput && count == insize) step.status = streamstatus::ended;
    return step;
}

}  // namespace

magicguess guessformat(const unsigned char* head, std::size_t size) {
    for (const magic& known : magics) {
        // The size test comes first, so no byte past a short head is read; an empty head matches
        // nothing and yields none.
        if (size >= known.size && std::equal(known.bytes, known.bytes + known.size, head))
            return {known.format, known.unsupported};
    }
    if (skippableframe(head, size)) return {compression::zstd, nullptr};
    return {};
}

decompressor::decompressor(decompressor&& other) noexcept
    : format(other.format),
      gzip(std::exchange(other.gzip, nullptr)),
      zstd(std::exchange(other.zstd, nullptr)),
      xz(std::exchange(other.xz, nullptr)),
      bzip2(std::exchange(other.bzip2, nullptr)) {
    // With its pointers null and its format none, the moved-from object frees nothing and can be
    // started again.
    other.format = compression::none;
}

decompressor& decompressor::operator=(decompressor&& other) noexcept {
    // Without this test a self-move would free the very state it is about to keep.
    if (this != &other) {
        enddecompressor(*this);
        format = std::exchange(other.format, compression::none);
        gzip = std::exchange(other.gzip, nullptr);
        zstd = std::exchange(other.zstd, nullptr);
        xz = std::exchange(other.xz, nullptr);
        bzip2 = std::exchange(other.bzip2, nullptr);
    }
    return *this;
}

decompressor::~decompressor() { enddecompressor(*this); }

int startdecompressor(decompressor& stream, compression format) {
    enddecompressor(stream);
    bool started = true;
    switch (format) {
        case compression::none: break;
        case compression::gzip: started = (stream.gzip = startgzip()) != nullptr; break;
        case compression::zstd: started = (stream.zstd = startzstd()) != nullptr; break;
        case compression::xz: started = (stream.xz = startxz()) != nullptr; break;
        case compression::bzip2: started = (stream.bzip2 = startbzip2()) != nullptr; break;
    }
    // The format is still none here, so after a failed start no step can reach a null state.
    if (!started) return ENOMEM;
    stream.format = format;
    return 0;
}

void enddecompressor(decompressor& stream) {
    // Each pointer is cleared as its state is handed over, so a second call, or the destructor
    // after one, passes only nulls.
    endgzip(std::exchange(stream.gzip, nullptr));
    endzstd(std::exchange(stream.zstd, nullptr));
    endxz(std::exchange(stream.xz, nullptr));
    endbzip2(std::exchange(stream.bzip2, nullptr));
    stream.format = compression::none;
}

streamstep decompress(decompressor& stream, const unsigned char* in, std::size_t insize, char* out,
                      std::size_t outsize, bool lastinput) {
    switch (stream.format) {
        case compression::none: return copythrough(in, insize, out, outsize, lastinput);
        case compression::gzip: return gzipstep(*stream.gzip, in, insize, out, outsize, lastinput);
        case compression::zstd: return zstdstep(*stream.zstd, in, insize, out, outsize, lastinput);
        case compression::xz: return xzstep(*stream.xz, in, insize, out, outsize, lastinput);
        case compression::bzip2: return bzip2step(*stream.bzip2, in, insize, out, outsize, lastinput);
    }
    // Reached only when `format` holds a value outside the enum, as every enumerator returns
    // above.
    return copythrough(in, insize, out, outsize, lastinput);
}
