#pragma once

#include <cstddef>

#include "input/streamstep.hpp"

// The formats a table may come in. Adding one is a file of its own (its
// start, end and step) and a line in each switch of decompressor.cpp.
enum class compression { none, gzip, zstd, xz, bzip2 };

// `unsupported` names a known format that is not read, else it is nullptr.
struct magicguess {
    compression format = compression::none;
    const char* unsupported = nullptr;
};

// From the first bytes of a file (up to 6; fewer only when the file is shorter).
magicguess guessformat(const unsigned char* head, std::size_t size);

struct gzipstate;
struct zstdstate;
struct xzstate;
struct bzip2state;

// Owns the state of its format's decoder: move-only.
struct decompressor {
    compression format = compression::none;
    gzipstate* gzip = nullptr;
    zstdstate* zstd = nullptr;
    xzstate* xz = nullptr;
    bzip2state* bzip2 = nullptr;

    decompressor() = default;
    decompressor(const decompressor&) = delete;
    decompressor& operator=(const decompressor&) = delete;
    decompressor(decompressor&& other) noexcept;
    decompressor& operator=(decompressor&& other) noexcept;
    ~decompressor();
};

int startdecompressor(decompressor& stream, compression format);  // 0 or ENOMEM
void enddecompressor(decompressor& stream);                       // safe to call again

// One step: takes from `in`, writes to `out`. `lastinput` says no byte follows
// those in `in`. Going: call again, with more input when everything was
// taken and nothing given. Ended: the data ended cleanly (what was given in
// this step still counts). Failed: nothing of this step is given.
// With compression::none the bytes are copied through.
streamstep decompress(decompressor& stream, const unsigned char* in, std::size_t insize, char* out,
                      std::size_t outsize, bool lastinput);
