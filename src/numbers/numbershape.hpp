// The shape of a number by the table's rules and the limits of its range,
// stated once: the byte reader, the reader of long numbers in pieces and the
// block scan's long tokens all read numbers with these, and the bitwise forms
// that read 64 bytes at once are tested against them.
#pragma once

#include <cstddef>
#include <cstdint>

// A double of more integer digits than this, or more exponent digits than
// that, may be beyond the finite doubles and is converted to be sure; below
// both its magnitude is under 10^300, safely finite.
constexpr std::size_t integerdigitlimit = 200;
constexpr std::size_t exponentdigitlimit = 2;
// An identifier of this many digits or more may not fit 32 bits.
constexpr std::size_t checkedintegerdigits = 10;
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
