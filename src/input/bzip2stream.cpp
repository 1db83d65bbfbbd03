/*
 * Decodes bzip2 data in steps, keeping its place in a bzip2state between calls. A step runs libbz2
 * until a stream ends, then looks at the bytes after it: a new magic restarts the decoder,
 * anything else turns the rest of the input into a tail that is taken and dropped. When too few
 * bytes have come to tell, they are held in the state and reach the decoder ahead of later input.
 * The state must be started before the first step and ended once after the last.
 */
#include "input/bzip2stream.hpp"

#include <bzlib.h>

#include <algorithm>
#include <climits>
#include <cstring>
#include <new>

namespace {

// BZ_STREAM_END leads from stream to between; from there a step goes back to stream or on to
// trailing, which is never left.
enum class bzip2phase { stream, between, trailing };

// libbz2 counts in unsigned int.
constexpr std::size_t chunk = std::size_t{1} << 30;

}  // namespace

struct bzip2state {
    bz_stream stream{};
    // True only while libbz2 holds memory for `stream`, so a failed restart is not ended a second
    // time.
    bool started = false;
    bzip2phase phase = bzip2phase::stream;
    heldbytes held;  // the start of what may be the next stream's magic
};

namespace {

bool startstream(bzip2state& bzip2) {
    if (bzip2.started) BZ2_bzDecompressEnd(&bzip2.stream);
    // Null allocator pointers make libbz2 use malloc and free.
    bzip2.stream = bz_stream{};
    bzip2.started = BZ2_bzDecompressInit(&bzip2.stream, 0, 0) == BZ_OK;
    bzip2.phase = bzip2phase::stream;
    return bzip2.started;
}

// "BZh" and the block size, 1 to 9, as bzip2 itself wants before it takes
// what follows a stream as another one.
nextpart bzip2magic(const unsigned char* head, std::size_t count) {
    static const unsigned char start[] = {'B', 'Z', 'h'};
    // A wrong byte decides however few there are: "BA" is trailing, "BZ" still unsure, "BZh0"
    // trailing and "BZh9" a member.
    for (std::size_t i = 0; i < count && i < 3; ++i)
        if (head[i] != start[i]) return nextpart::trailing;
    if (count < 4) return nextpart::unsure;
    return head[3] >= '1' && head[3] <= '9' ? nextpart::member : nextpart::trailing;
}

// libbz2 gives codes only; these are the words of the messages.
const char* bzip2words(int code) {
    switch (code) {
        case BZ_DATA_ERROR: return "data integrity error";
        case BZ_DATA_ERROR_MAGIC: return "incorrect header check";
        case BZ_MEM_ERROR: return "insufficient memory";
        default: return "unknown error";
    }
}

}  // namespace

bzip2state* startbzip2() {
    auto* bzip2 = new (std::nothrow) bzip2state;
    if (!bzip2) return nullptr;
    if (!startstream(*bzip2)) {
        delete bzip2;
        return nullptr;
    }
    return bzip2;
}

void endbzip2(bzip2state* state) {
    if (!state) return;
    if (state->started) BZ2_bzDecompressEnd(&state->stream);
    delete state;
}

streamstep bzip2step(bzip2state& bzip2, const unsigned char* in, std::size_t insize, char* out,
                     std::size_t outsize, bool lastinput) {
    streamstep step;
    bz_stream& stream = bzip2.stream;
    for (;;) {
        if (bzip2.phase == bzip2phase::between) {
            nextpart next = looknext(bzip2.held, in + step.taken, insize - step.taken, 4, bzip2magic);
            // On the last input an unsure start falls through to trailing, so a file ending in a
            // lone "BZ" after a stream still ends cleanly.
            if (next == nextpart::unsure && !lastinput) {
                for (; step.taken < insize; ++step.taken) bzip2.held.bytes[bzip2.held.count++] = in[step.taken];
                return step;
            }
            if (next == nextpart::member) {
                if (!startstream(bzip2)) return toolittlememory(step.taken, bzip2words(BZ_MEM_ERROR));
            } else {
                bzip2.phase = bzip2phase::trailing;
                bzip2.held.count = 0;
            }
        }
        if (bzip2.phase == bzip2phase::trailing) {
            // Taking everything keeps the caller feeding input until the last of it, and only then
            // is the end reported.
            step.taken = insize;
            if (lastinput) step.status = streamstatus::ended;
            return step;
        }
        // The held magic goes in first, then the caller's bytes.
        bool fromheld = bzip2.held.count > 0;
        const unsigned char* from = fromheld ? bzip2.held.bytes : in + step.taken;
        // Larger buffers go through in rounds of the loop: 3 GiB of input takes at least three.
        std::size_t avail = fromheld ? bzip2.held.count : std::min(insize - step.taken, chunk);
        std::size_t room = std::min(outsize - step.given, chunk);
        stream.next_in = const_cast<char*>(reinterpret_cast<const char*>(from));
        stream.avail_in = static_cast<unsigned int>(avail);
        stream.next_out = out + step.given;
        stream.avail_out = static_cast<unsigned int>(room);
        int code = BZ2_bzDecompress(&stream);
        std::size_t consumed = avail - stream.avail_in;
        std::size_t produced = room - stream.avail_out;
        if (fromheld) {
            // The decoder may stop partway through the held bytes; the rest moves to the front for
            // the next round.
            bzip2.held.count -= consumed;
            std::memmove(bzip2.held.bytes, bzip2.held.bytes + consumed, bzip2.held.count);
        } else {
            step.taken += consumed;
        }
        step.given += produced;
        if (code == BZ_STREAM_END) {
            bzip2.phase = bzip2phase::between;
            continue;
        }
        if (code == BZ_MEM_ERROR) return toolittlememory(step.taken, bzip2words(code));
        if (code != BZ_OK) return damaged(step.taken, bzip2words(code));
        // Must come before the test for no progress: a decoder without room stands still although
        // nothing is wrong.
        if (step.given == outsize) return step;
        if (consumed == 0 && produced == 0) {
            // A cut stream hands on all it decoded before it is called cut.
            if (step.given > 0) return step;
            // Input left that the decoder will not take is damage; with none left, the stream is
            // cut if this was the last input, and otherwise just waits for more.
            if (step.taken < insize || bzip2.held.count > 0) return damaged(step.taken, "unknown error");
            return lastinput ? cutshort(step.taken) : step;
        }
    }
}
