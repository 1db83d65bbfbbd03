// The shape of a number by the table's rules and the limits of its range,
// stated once: the byte reader, the reader of long numbers a buffer at a
// time and the block scan's long tokens all read numbers with these, and the
// bitwise forms that read 64 bytes at once are tested against them.
#pragma once

#include <cstddef>
#include <cstdint>

// A double of more integer digits than this, or more exponent digits than
// that, may be beyond the finite doubles and is converted to be sure; below
// both its magnitude is under 10^300, safely finite.
constexpr std::size_t integerdigitlimit = 200;
constexpr std::size_t exponentdigitlimit = 2;
// Messages show at most this many bytes of a field.
constexpr std::size_t foundlimit = 40;

inline bool isdigitbyte(char c) { return static_cast<unsigned char>(c - '0') < 10; }
inline bool issignbyte(char c) { return c == '+' || c == '-'; }
inline bool ismarkbyte(char c) { return c == 'e' || c == 'E'; }

// An integer's magnitude grows digit by digit until it passes 2^32: beyond
// that it is out of range however it goes on, and stops growing.
inline uint64_t addintegerdigit(uint64_t magnitude, char c) {
    return magnitude < (uint64_t{1} << 32) ? magnitude * 10 + static_cast<uint64_t>(c - '0') : magnitude;
}

inline bool integerfits(uint64_t magnitude, bool negative) {
    return magnitude <= (negative ? uint64_t{1} << 31 : (uint64_t{1} << 31) - 1);
}

// Where a number is after the bytes read so far. `point` is a point with no
// digit before it (a point after digits goes straight to `fraction`); `end`
// says the byte cannot continue the number.
enum class numberpart : uint8_t { start, sign, point, integer, fraction, mark, marksign, exponent, end };

// The part a double is in after byte `c`, from `part`: the shape is
// [sign] digits [. digits] [e [sign] digits] with at least one mantissa digit.
inline numberpart nextdoublepart(numberpart part, char c) {
    switch (part) {
        case numberpart::start:
            if (issignbyte(c)) return numberpart::sign;
            [[fallthrough]];
        case numberpart::sign:
            if (isdigitbyte(c)) return numberpart::integer;
            return c == '.' ? numberpart::point : numberpart::end;
        case numberpart::point: return isdigitbyte(c) ? numberpart::fraction : numberpart::end;
        case numberpart::integer:
            if (isdigitbyte(c)) return numberpart::integer;
            if (c == '.') return numberpart::fraction;
            return ismarkbyte(c) ? numberpart::mark : numberpart::end;
        case numberpart::fraction:
            if (isdigitbyte(c)) return numberpart::fraction;
            return ismarkbyte(c) ? numberpart::mark : numberpart::end;
        case numberpart::mark:
            if (issignbyte(c)) return numberpart::marksign;
            [[fallthrough]];
        case numberpart::marksign:
        case numberpart::exponent: return isdigitbyte(c) ? numberpart::exponent : numberpart::end;
        case numberpart::end: break;
    }
    return numberpart::end;
}

// The same for an integer: [sign] digits.
inline numberpart nextintegerpart(numberpart part, char c) {
    if (part == numberpart::start && issignbyte(c)) return numberpart::sign;
    bool digits = part == numberpart::start || part == numberpart::sign || part == numberpart::integer;
    return digits && isdigitbyte(c) ? numberpart::integer : numberpart::end;
}

inline bool wholedouble(numberpart part) {
    return part == numberpart::integer || part == numberpart::fraction || part == numberpart::exponent;
}
inline bool wholeinteger(numberpart part) { return part == numberpart::integer; }

// A number's shape as far as it has been read: how long it is and how many
// digits each of its parts has.
struct numbershape {
    numberpart part = numberpart::start;
    std::size_t length = 0;
    std::size_t integerdigits = 0;
    std::size_t fractiondigits = 0;
    std::size_t exponentdigits = 0;
};

// Takes one more byte of a double, or of an integer; false, leaving the
// shape as it was, when `c` cannot continue the number.
inline bool shapebyte(numbershape& shape, char c, bool isdouble) {
    numberpart part = isdouble ? nextdoublepart(shape.part, c) : nextintegerpart(shape.part, c);
    if (part == numberpart::end) return false;
    shape.part = part;
    ++shape.length;
    if (isdigitbyte(c)) {
        if (part == numberpart::integer) ++shape.integerdigits;
        if (part == numberpart::fraction) ++shape.fractiondigits;
        if (part == numberpart::exponent) ++shape.exponentdigits;
    }
    return true;
}

// The number at `text`, read as far as its bytes can make one: to the first
// byte that cannot continue it, which `text` must hold (a NUL does), or to
// `size` bytes.
inline numbershape measurenumber(const char* text, bool isdouble) {
    numbershape shape;
    while (shapebyte(shape, text[shape.length], isdouble)) {
    }
    return shape;
}
inline numbershape measurenumber(const char* text, std::size_t size, bool isdouble) {
    numbershape shape;
    while (shape.length < size && shapebyte(shape, text[shape.length], isdouble)) {
    }
    return shape;
}

// Whether a whole double may be beyond the finite doubles, so that only
// converting it tells.
inline bool doubleneedscheck(const numbershape& shape) {
    return shape.exponentdigits > exponentdigitlimit || shape.integerdigits > integerdigitlimit;
}
