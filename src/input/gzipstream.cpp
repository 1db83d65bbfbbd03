#include "input/gzipstream.hpp"

#include <isa-l/crc.h>
#include <isa-l/igzip_lib.h>

#include <algorithm>
#include <cstdint>
#include <new>

namespace {

enum class gzipphase { header, member, between, trailing };

// ISA-L counts in 32 bits.
constexpr std::size_t chunk = std::size_t{1} << 30;

// A member's header is read here, not by ISA-L: ISA-L checks the header's
// CRC16 over the header bytes of its last call alone, so it refuses a sound
// header that comes in two reads, and it gives a wrong one the code of a
// wrong CRC32.
enum class headerpart { fixed, extralength, extra, name, comment, check, done };

constexpr unsigned char headercrcflag = 2, extraflag = 4, nameflag = 8, commentflag = 16;

struct gzipheader {
    headerpart part = headerpart::fixed;
    std::size_t left = 10;  // bytes still to come of a part of known size
    unsigned char flags = 0;
    unsigned field = 0;  // the two-byte field being read, little-endian
    uint32_t crc = 0;    // the CRC32 of the header before its CRC16
    const char* problem = nullptr;
};

}  // namespace

struct gzipstate {
    inflate_state inflate;
    gzipphase phase = gzipphase::header;
    gzipheader header;
    heldbytes held;  // the start of what may be the next member's magic
};

namespace {

void startmember(gzipstate& gzip) {
    gzip.header = {};
    gzip.phase = gzipphase::header;
}

void startinflate(gzipstate& gzip) {
    isal_inflate_reset(&gzip.inflate);
    // ISA-L checks the CRC32 and ISIZE after the deflate data itself.
    gzip.inflate.crc_flag = ISAL_GZIP_NO_HDR_VER;
    gzip.phase = gzipphase::member;
}

void enterpart(gzipheader& header, headerpart part, std::size_t size) {
    header.part = part;
    header.left = size;
    header.field = 0;
}

// The parts after `done`, the one just read, that the flags call for.
void enterafter(gzipheader& header, headerpart done) {
    switch (done) {
        case headerpart::fixed:
            if (header.flags & extraflag) return enterpart(header, headerpart::extralength, 2);
            [[fallthrough]];
        case headerpart::extralength:
        case headerpart::extra:
            if (header.flags & nameflag) return enterpart(header, headerpart::name, 0);
            [[fallthrough]];
        case headerpart::name:
            if (header.flags & commentflag) return enterpart(header, headerpart::comment, 0);
            [[fallthrough]];
        case headerpart::comment:
            if (header.flags & headercrcflag) return enterpart(header, headerpart::check, 2);
            [[fallthrough]];
        default: return enterpart(header, headerpart::done, 0);
    }
}

// Takes one byte of the header; sets `problem` when the header is wrong.
void headerbyte(gzipheader& header, unsigned char byte) {
    if (header.part != headerpart::check) header.crc = crc32_gzip_refl(header.crc, &byte, 1);
    switch (header.part) {
        case headerpart::fixed: {
            std::size_t at = 10 - header.left;
            if ((at == 0 && byte != 0x1f) || (at == 1 && byte != 0x8b)) header.problem = "incorrect header check";
            if (at == 2 && byte != 8) header.problem = "unknown compression method";
            if (at == 3) header.flags = byte;
            if (--header.left == 0) enterafter(header, headerpart::fixed);
            return;
        }
        case headerpart::extralength:
            header.field |= unsigned{byte} << (8 * (2 - header.left));
            if (--header.left > 0) return;
            if (header.field == 0) return enterafter(header, headerpart::extra);
            return enterpart(header, headerpart::extra, header.field);
        case headerpart::extra:
            if (--header.left == 0) enterafter(header, headerpart::extra);
            return;
        case headerpart::name:
        case headerpart::comment:
            if (byte == 0) enterafter(header, header.part);
            return;
        case headerpart::check:
            header.field |= unsigned{byte} << (8 * (2 - header.left));
            if (--header.left > 0) return;
            if (header.field != (header.crc & 0xffff)) header.problem = "incorrect header check";
            return enterafter(header, headerpart::check);
        case headerpart::done: return;
    }
}

// Reads header bytes until the header ends, is found wrong or the bytes run
// out; returns how many it took.
std::size_t readgzipheader(gzipheader& header, const unsigned char* in, std::size_t size) {
    std::size_t used = 0;
    while (used < size && header.part != headerpart::done && !header.problem) headerbyte(header, in[used++]);
    return used;
}

nextpart gzipmagic(const unsigned char* head, std::size_t count) {
    if (count >= 1 && head[0] != 0x1f) return nextpart::trailing;
    if (count >= 2) return head[1] == 0x8b ? nextpart::member : nextpart::trailing;
    return nextpart::unsure;
}

// ISA-L gives codes only; these are the words of the messages, zlib's where
// zlib has one for the same fault.
const char* gzipwords(int code) {
    switch (code) {
        case ISAL_INVALID_BLOCK: return "invalid block type";
        case ISAL_INVALID_SYMBOL: return "invalid code";
        case ISAL_INVALID_LOOKBACK: return "invalid distance too far back";
        case ISAL_INVALID_WRAPPER: return "incorrect header check";
        case ISAL_UNSUPPORTED_METHOD: return "unknown compression method";
        case ISAL_NEED_DICT: return "need dictionary";
        case ISAL_INCORRECT_CHECKSUM: return "incorrect data check";  // the trailer's CRC32 or ISIZE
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
        if (gzip.phase == gzipphase::header) {
            // The magic held between members starts the header: shorter
            // than its fixed part, it is all taken.
            readgzipheader(gzip.header, gzip.held.bytes, gzip.held.count);
            gzip.held.count = 0;
            step.taken += readgzipheader(gzip.header, in + step.taken, insize - step.taken);
            if (gzip.header.problem) return damaged(step.taken, gzip.header.problem);
            if (gzip.header.part != headerpart::done) {
                if (step.given > 0 || !lastinput) return step;
                return cutshort(step.taken);
            }
            startinflate(gzip);
        }
        std::size_t avail = std::min(insize - step.taken, chunk);
        std::size_t room = std::min(outsize - step.given, chunk);
        inflate.next_in = const_cast<unsigned char*>(in + step.taken);
        inflate.avail_in = static_cast<uint32_t>(avail);
        inflate.next_out = reinterpret_cast<uint8_t*>(out + step.given);
        inflate.avail_out = static_cast<uint32_t>(room);
        int code = isal_inflate(&inflate);
        std::size_t consumed = avail - inflate.avail_in;
        std::size_t produced = room - inflate.avail_out;
        step.taken += consumed;
        step.given += produced;
        if (code < 0) return damaged(step.taken, gzipwords(code));
        if (inflate.block_state == ISAL_BLOCK_FINISH) {
            gzip.phase = gzipphase::between;
            continue;
        }
        if (step.given == outsize) return step;
        if (consumed == 0 && produced == 0) {
            // A cut stream hands on all it inflated before it is called cut.
            if (step.given > 0) return step;
            if (step.taken < insize) return damaged(step.taken, "unknown error");
            return lastinput ? cutshort(step.taken) : step;
        }
    }
}
