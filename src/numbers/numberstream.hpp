// One number of the table read a buffer at a time, for a field that runs
// across the ends of the reader's blocks. The memory it needs is fixed and the time
// follows the number's length, however many megabytes of digits it has; the
// result is what scaninteger or scandouble give on the whole text.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "numbers/numbers.hpp"

// A correctly rounded double depends only on its first 768 significant
// digits or so (a point halfway between two doubles has at most 767) and on
// whether any digit after them is not zero.
constexpr std::size_t streamdigits = 800;


struct numberstream {
    bool isdouble = false;
    bool ended = false;     // a byte that cannot continue the number was met
    numberpart part = numberpart::start;
    bool negative = false;  // the number's own sign
    std::size_t length = 0;

    // An integer's magnitude, which stops growing once it is out of range.
    uint64_t magnitude = 0;

    // A double: its first significant digits, whether a later one is not
    // zero, and the powers of ten that place them. The counts saturate.
    std::size_t kept = 0;
    bool sticky = false;
    int64_t integerdigits = 0;  // significant digits before the point
    int64_t fractionzeros = 0;  // zeros after the point before any significant digit
    bool exponentnegative = false;
    int64_t exponent = 0;

    std::size_t headlength = 0;
    char head[foundlimit] = {};
    char digits[streamdigits] = {};
};

void startinteger(numberstream& number);
void startdouble(numberstream& number);

// Takes the bytes that continue the number and returns how many they are.
// Fewer than `size` means the number ended at the first byte not taken;
// the stream then takes nothing more.
std::size_t feednumber(numberstream& number, const char* bytes, std::size_t size);

// The number as scaninteger or scandouble read its whole text, once a byte
// that cannot continue it was met or the input ended.
scannedinteger finishinteger(const numberstream& number);
scanneddouble finishdouble(const numberstream& number);

// The first bytes of the number's text, for a message about it.
inline std::string_view numberhead(const numberstream& number) { return {number.head, number.headlength}; }
