#include "input/zstdstream.hpp"

#include <zstd.h>

#include <new>

struct zstdstate {
    ZSTD_DStream* stream = nullptr;
    bool framedone = false;  // the last frame begun was read to its end and handed on
};

zstdstate* startzstd() {
    auto* zstd = new (std::nothrow) zstdstate;
    if (!zstd) return nullptr;
    zstd->stream = ZSTD_createDStream();
    if (!zstd->stream) {
        delete zstd;
        return nullptr;
    }
    return zstd;
}

void endzstd(zstdstate* state) {
    if (!state) return;
    ZSTD_freeDStream(state->stream);
    delete state;
}

streamstep zstdstep(zstdstate& zstd, const unsigned char* in, std::size_t insize, char* out, std::size_t outsize,
                    bool lastinput) {
    ZSTD_inBuffer input{in, insize, 0};
    ZSTD_outBuffer output{out, outsize, 0};
    for (;;) {
        std::size_t inbefore = input.pos;
        std::size_t outbefore = output.pos;
        std::size_t hint = ZSTD_decompressStream(zstd.stream, &output, &input);
        if (ZSTD_isError(hint)) return damaged(input.pos, ZSTD_getErrorName(hint));
        bool progress = input.pos != inbefore || output.pos != outbefore;
        if (progress) zstd.framedone = hint == 0;
        streamstep step{input.pos, output.pos, streamstatus::going, {}};
        if (input.pos == insize && lastinput && zstd.framedone) {
            step.status = streamstatus::ended;
            return step;
        }
        if (output.pos == outsize) return step;
        if (!progress) {
            // A cut stream hands on all it decoded before it is called cut.
            if (step.given > 0) return step;
            if (input.pos < insize) return damaged(input.pos, "no progress");
            return lastinput ? cutshort(step.taken) : step;
        }
    }
}
