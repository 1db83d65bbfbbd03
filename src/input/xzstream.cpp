#include "input/xzstream.hpp"

#include <lzma.h>

#include <cstdint>
#include <new>

struct xzstate {
    lzma_stream stream = LZMA_STREAM_INIT;
};

namespace {

// liblzma gives codes only; these are the words of the messages.
const char* xzwords(lzma_ret code) {
    switch (code) {
        case LZMA_MEM_ERROR: return "insufficient memory";
        case LZMA_MEMLIMIT_ERROR: return "memory usage limit reached";
        case LZMA_FORMAT_ERROR: return "file format not recognized";
        case LZMA_OPTIONS_ERROR: return "unsupported options";
        case LZMA_DATA_ERROR: return "corrupt data";
        case LZMA_UNSUPPORTED_CHECK: return "unsupported check";
        default: return "unknown error";
    }
}

}  // namespace

xzstate* startxz() {
    auto* xz = new (std::nothrow) xzstate;
    if (!xz) return nullptr;
    if (lzma_stream_decoder(&xz->stream, UINT64_MAX, LZMA_CONCATENATED) != LZMA_OK) {
        delete xz;
        return nullptr;
    }
    return xz;
}

void endxz(xzstate* state) {
    if (!state) return;
    lzma_end(&state->stream);
    delete state;
}

streamstep xzstep(xzstate& xz, const unsigned char* in, std::size_t insize, char* out, std::size_t outsize,
                  bool lastinput) {
    lzma_stream& stream = xz.stream;
    stream.next_in = in;
    stream.avail_in = insize;
    stream.next_out = reinterpret_cast<uint8_t*>(out);
    stream.avail_out = outsize;
    // With LZMA_CONCATENATED only LZMA_FINISH tells the input has ended.
    lzma_action action = lastinput ? LZMA_FINISH : LZMA_RUN;
    for (;;) {
        std::size_t inbefore = stream.avail_in;
        std::size_t outbefore = stream.avail_out;
        lzma_ret code = lzma_code(&stream, action);
        streamstep step{insize - stream.avail_in, outsize - stream.avail_out, streamstatus::going, {}};
        if (code == LZMA_STREAM_END) {
            step.status = streamstatus::ended;
            return step;
        }
        bool progress = stream.avail_in != inbefore || stream.avail_out != outbefore;
        if (code == LZMA_BUF_ERROR) {
            // No progress twice over: the input has run out inside a stream.
            if (step.given > 0 || !lastinput) return step;
            return cutshort(step.taken);
        }
        // A dictionary larger than the memory that can be had: the file need not be damaged.
        if (code == LZMA_MEM_ERROR) return toolittlememory(step.taken, xzwords(code));
        if (code != LZMA_OK) return damaged(step.taken, xzwords(code));
        if (stream.avail_out == 0) return step;
        if (!progress && stream.avail_in == 0 && !lastinput) return step;
    }
}
