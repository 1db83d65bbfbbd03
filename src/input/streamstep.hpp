#pragma once

#include <cstddef>
#include <string>

// What one decompression step did. `taken` input bytes were used up and
// `given` bytes written out; when the step fails nothing of it is given.
enum class streamstatus { going, ended, failed };

struct streamstep {
    std::size_t taken = 0;
    std::size_t given = 0;
    streamstatus status = streamstatus::going;
    std::string problem;  // when failed: the whole text after "PATH: line L: "
};

inline streamstep cutshort(std::size_t taken) {
    return {taken, 0, streamstatus::failed, "the compressed data is cut short"};
}

inline streamstep damaged(std::size_t taken, const char* words) {
    return {taken, 0, streamstatus::failed, std::string("the compressed data is damaged: ") + words};
}

inline streamstep toolittlememory(std::size_t taken, const char* words) {
    return {taken, 0, streamstatus::failed,
            std::string("the compressed data needs more memory than can be had: ") + words};
}

// After a member (gzip) or stream (bzip2) ends, the next bytes either start
// another one or are trailing bytes to ignore; a few may have to be held
// until the rest of the magic arrives.
enum class nextpart { member, trailing, unsure };

struct heldbytes {
    unsigned char bytes[8] = {};
    std::size_t count = 0;
};

// Looks at the held bytes followed by the new ones, up to `magicsize` in all.
// `test` says what a prefix of at most `magicsize` bytes starts.
template <typename magictest>
nextpart looknext(const heldbytes& held, const unsigned char* in, std::size_t insize, std::size_t magicsize,
                  magictest test) {
    unsigned char head[sizeof held.bytes];
    std::size_t count = held.count;
    for (std::size_t i = 0; i < count; ++i) head[i] = held.bytes[i];
    for (std::size_t i = 0; i < insize && count < magicsize; ++i) head[count++] = in[i];
    return test(head, count);
}
