#include "input/gzipstream.hpp"

#include <isa-l/igzip_lib.h>

#include <algorithm>
#include <cstring>
#include <cstdint>
#include <new>

namespace {

enum class gzipphase { member, between, trailing };

// ISA-L counts in 32 bits.
constexpr std::size_t chunk = std::size_t{1} << 30;

}  // namespace

struct gzipstate {
    inflate_state inflate;
    gzipphase phase = gzipphase::member;
    heldbytes held;  // the start of what may be the next member's magic
};

namespace {

void startmember(gzipstate& gzip) {
    isal_inflate_reset(&gzip.inflate);
    // ISA-L reads the header and checks each member's CRC32 and ISIZE itself.
    gzip.inflate.crc_flag = ISAL_GZIP;
    gzip.phase = gzipphase::member;
}

nextpart gzipmagic(const unsigned char* head, std::size_t count) {
    if (count >= 1 && head[0] != 0x1f) return nextpart::trailing;
    if (count >= 2) return head[1] == 0x8b ? nextpart::member : nextpart::trailing;
    return nextpart::unsure;
}

// ISA-L gives codes only; these are the words of the messages, zlib's where
// zlib has one for the same fault.
const char* gzipwords(int code, const inflate_state& inflate) {
    switch (code) {
        case ISAL_INVALID_BLOCK: return "invalid block type";
        case ISAL_INVALID_SYMBOL: return "invalid code";
        case ISAL_INVALID_LOOKBACK: return "invalid distance too far back";
        case ISAL_INVALID_WRAPPER: return "incorrect header check";
        case ISAL_UNSUPPORTED_METHOD: return "unknown compression method";
        case ISAL_NEED_DICT: return "need dictionary";
        case ISAL_INCORRECT_CHECKSUM:
            // The header's own CRC16 or the trailer's CRC32 and ISIZE.
            return inflate.block_state == ISAL_GZIP_HCRC ? "incorrect header check" : "incorrect data check";
        default: return "unknown error";
    }
}

}  // namespace

gzipstate* startgzip() {
    auto* gzip = new (std::nothrow) gzipstate;
    if (!gzip) return nullptr;
    isal_inflate_init(&gzip->inflate);
    startmember(*gzip);
    return gzip;
}

void endgzip(gzipstate* state) { delete state; }

streamstep gzipstep(gzipstate& gzip, const unsigned char* in, std::size_t insize, char* out, std::size_t outsize,
                    bool lastinput) {
    streamstep step;
    inflate_state& inflate = gzip.inflate;
    for (;;) {
        if (gzip.phase == gzipphase::between) {
            nextpart next = looknext(gzip.held, in + step.taken, insize - step.taken, 2, gzipmagic);
            if (next == nextpart::unsure && !lastinput) {
                for (; step.taken < insize; ++step.taken) gzip.held.bytes[gzip.held.count++] = in[step.taken];
                return step;
            }
            if (next == nextpart::member) {
                startmember(gzip);
            } else {
                gzip.phase = gzipphase::trailing;
                gzip.held.count = 0;
            }
        }
        if (gzip.phase == gzipphase::trailing) {
            step.taken = insize;
            if (lastinput) step.status = streamstatus::ended;
            return step;
        }
        // The held magic goes in first, then the caller's bytes.
        bool fromheld = gzip.held.count > 0;
        unsigned char* from = fromheld ? gzip.held.bytes : const_cast<unsigned char*>(in + step.taken);
        std::size_t avail = fromheld ? gzip.held.count : std::min(insize - step.taken, chunk);
        std::size_t room = std::min(outsize - step.given, chunk);
        inflate.next_in = from;
        inflate.avail_in = static_cast<uint32_t>(avail);
        inflate.next_out = reinterpret_cast<uint8_t*>(out + step.given);
        inflate.avail_out = static_cast<uint32_t>(room);
        int code = isal_inflate(&inflate);
        std::size_t consumed = avail - inflate.avail_in;
        std::size_t produced = room - inflate.avail_out;
        if (fromheld) {
            gzip.held.count -= consumed;
            std::memmove(gzip.held.bytes, gzip.held.bytes + consumed, gzip.held.count);
        } else {
            step.taken += consumed;
        }
        step.given += produced;
        if (code < 0) return damaged(step.taken, gzipwords(code, inflate));
        if (inflate.block_state == ISAL_BLOCK_FINISH) {
            gzip.phase = gzipphase::between;
            continue;
        }
        if (step.given == outsize) return step;
        if (consumed == 0 && produced == 0) {
            // A cut stream hands on all it inflated before it is called cut.
            if (step.given > 0) return step;
            if (step.taken < insize || gzip.held.count > 0) return damaged(step.taken, "unknown error");
            return lastinput ? cutshort(step.taken) : step;
        }
    }
}
