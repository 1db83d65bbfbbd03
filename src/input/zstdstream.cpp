#include "input/zstdstream.hpp"

#include <zstd.h>
#include <zstd_errors.h>

#include <new>

struct zstdstate {
    ZSTD_DStream* stream = nullptr;
    bool framedone = false;  // the last frame begun was read to its end and handed on
};

namespace {

// A frame may ask for more window than the memory that can be had, or than
// libzstd keeps at all: the file need not be damaged for that.
bool windowfault(std::size_t code) {
    ZSTD_ErrorCode error = ZSTD_getErrorCode(code);
    return error == ZSTD_error_memory_allocation || error == ZSTD_error_frameParameter_windowTooLarge;
}

}  // namespace

zstdstate* startzstd() {
    auto* zstd = new (std::nothrow) zstdstate;
    if (!zstd) return nullptr;
    zstd->stream = ZSTD_createDStream();
    // libzstd refuses windows above 128 MB unless told; frames of a longer
    // one (zstd --long=31) are sound, and zstd -d --long=31 reads them too.
    ZSTD_bounds window = ZSTD_dParam_getBounds(ZSTD_d_windowLogMax);
    if (!zstd->stream || ZSTD_isError(window.error) ||
        ZSTD_isError(ZSTD_DCtx_setParameter(zstd->stream, ZSTD_d_windowLogMax, window.upperBound))) {
        ZSTD_freeDStream(zstd->stream);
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
        if (ZSTD_isError(hint))
            return windowfault(hint) ? toolittlememory(input.pos, ZSTD_getErrorName(hint))
                                     : damaged(input.pos, ZSTD_getErrorName(hint));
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
