// Values as the sub-matrix table writes them.
#pragma once

#include <bit>
#include <cstdint>
#include <cstring>

#include "numbers/sixdigits.hpp"

// Writes `value` as printf's "%g" writes it in the C locale; returns the end.
// `out` must have room for 32 bytes, of which at most 13 are the value's.
char* formatvalue(char* out, double value);

// Writes six digits as "%g" writes the value they round; the same room.
// Defined below, inline: it runs once a value, and a call across files
// costs it as much again in registers saved and the record passed in memory.
inline char* formatsix(char* out, const sixdigits& value);

// The layouts formatsix chooses between.
namespace valuelayout {

// Eight bytes at once, the first of them at `out`.
inline void put8(char* out, uint64_t bytes) { std::memcpy(out, &bytes, 8); }

// The low `count` bytes (at most 7) of a word.
inline uint64_t lowbytes(uint64_t word, unsigned count) { return word & ((uint64_t{1} << (8 * count)) - 1); }

// The digits below are the six held in the low bytes of `digits`, the first
// lowest, of which the first k are written, of a value whose first digit has
// the decimal exponent `exponent`. They stay in a register and are stored
// eight bytes at a time, where copies from memory just written would wait for
// it; what lands past the end is overwritten by whatever follows, or left in
// the room `out` has.

// Scientific notation, for exponents below -4 or above 5.
inline char* layscientific(char* out, uint64_t digits, int k, int exponent) {
    out[0] = static_cast<char>(digits);
    out[1] = '.';
    put8(out + 2, digits >> 8);
    out += k > 1 ? k + 1 : 1;
    out[0] = 'e';
    out[1] = exponent < 0 ? '-' : '+';
    int magnitude = exponent < 0 ? -exponent : exponent;
    out += 2;
    if (magnitude >= 100) *out++ = static_cast<char>('0' + magnitude / 100);
    out[0] = static_cast<char>('0' + magnitude / 10 % 10);
    out[1] = static_cast<char>('0' + magnitude % 10);
    return out + 2;
}

// Fixed notation, for exponents from -4 to 5, with no branch on the exponent:
// a table whose values differ in size would mispredict one at most values.
// Both layouts are made in registers and the one wanted is stored.
inline char* layfixed(char* out, uint64_t digits, int k, int exponent) {
    bool below = exponent < 0;
    // Below 1: "0.", -exponent - 1 zeros, the digits; 2 to 5 bytes before them.
    auto offset = static_cast<unsigned>(below ? 1 - exponent : 2);
    unsigned __int128 small = static_cast<unsigned __int128>(digits) << (8 * offset) |
                              lowbytes(0x303030303030'2e30, offset);
    unsigned smallsize = offset + static_cast<unsigned>(k);
    // From 1 on: the integer's digits, then the point and the rest if any.
    auto integer = static_cast<unsigned>(below ? 1 : exponent + 1);
    uint64_t large = lowbytes(digits, integer) | uint64_t{'.'} << (8 * integer) |
                     (digits >> (8 * integer)) << (8 * (integer + 1));
    unsigned largesize = static_cast<unsigned>(k) > integer ? static_cast<unsigned>(k) + 1 : integer;
    put8(out, below ? static_cast<uint64_t>(small) : large);
    put8(out + 8, below ? static_cast<uint64_t>(small >> 64) : 0);
    return out + (below ? smallsize : largesize);
}

}  // namespace valuelayout

inline char* formatsix(char* out, const sixdigits& value) {
    // In fixed or scientific notation by the exponent, trailing zeros
    // dropped. A zero goes the same way as a 1 and is given its digit at the end.
    *out = '-';
    out += value.negative ? 1 : 0;
    static constexpr char pairs[] =
        "00010203040506070809101112131415161718192021222324252627282930313233343536373839"
        "40414243444546474849505152535455565758596061626364656667686970717273747576777879"
        "8081828384858687888990919293949596979899";
    auto pair = [](uint32_t twodigits) {
        uint16_t bytes = 0;
        std::memcpy(&bytes, pairs + 2 * twodigits, 2);
        return uint64_t{bytes};
    };
    uint32_t six = value.six;
    uint64_t digits = pair(six / 10000) | pair(six / 100 % 100) << 16 | pair(six % 100) << 32;
    // The trailing zeros are the top bytes that equal '0'; the first digit never does.
    int k = 6 - std::countl_zero((digits ^ 0x303030303030) << 16) / 8;
    digits = value.zero ? '0' : digits;
    k = value.zero ? 1 : k;
    if (value.exponent < -4 || value.exponent >= 6) return valuelayout::layscientific(out, digits, k, value.exponent);
    return valuelayout::layfixed(out, digits, k, value.exponent);
}
