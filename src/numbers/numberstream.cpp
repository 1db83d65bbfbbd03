#include "numbers/numberstream.hpp"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace {

// Digit counts and the exponent stop growing here: no input reaches 10^17
// bytes, so a saturated exponent outweighs any shift the digits make, and
// the sums below stay far inside int64_t.
constexpr int64_t countlimit = 100'000'000'000'000'000;
// Beyond 10^±400 a value is surely infinite or zero; a text with a larger
// exponent would only make the conversion work harder for the same result.
constexpr int64_t scalelimit = 400;

inline void countone(int64_t& count) {
    if (count < countlimit) ++count;
}

void keephead(numberstream& number, const char* bytes, std::size_t taken) {
    std::size_t room = std::min(taken, foundlimit - number.headlength);
    std::memcpy(number.head + number.headlength, bytes, room);
    number.headlength += room;
}

// Each byte is taken by the part of the number it puts it in, as
// nextintegerpart and nextdoublepart tell.
std::size_t feedinteger(numberstream& number, const char* bytes, std::size_t size) {
    uint64_t magnitude = number.magnitude;
    std::size_t at = 0;
    for (; at < size; ++at) {
        numberpart part = nextintegerpart(number.part, bytes[at]);
        if (part == numberpart::end) break;
        number.part = part;
        if (part == numberpart::sign)
            number.negative = bytes[at] == '-';
        else
            magnitude = addintegerdigit(magnitude, bytes[at]);
    }
    number.magnitude = magnitude;
    return at;
}

void mantissadigit(numberstream& number, char c, bool integer) {
    // Zeros before the first significant digit only move the point.
    if (number.kept == 0 && c == '0') {
        if (!integer) countone(number.fractionzeros);
        return;
    }
    if (number.kept < streamdigits)
        number.digits[number.kept++] = c;
    else if (c != '0')
        number.sticky = true;
    if (integer) countone(number.integerdigits);
}

std::size_t feeddouble(numberstream& number, const char* bytes, std::size_t size) {
    std::size_t at = 0;
    for (; at < size; ++at) {
        char c = bytes[at];
        numberpart part = nextdoublepart(number.part, c);
        if (part == numberpart::end) break;
        number.part = part;
        switch (part) {
            case numberpart::sign: number.negative = c == '-'; break;
            case numberpart::marksign: number.exponentnegative = c == '-'; break;
            case numberpart::integer: mantissadigit(number, c, true); break;
            case numberpart::fraction:
                if (isdigitbyte(c)) mantissadigit(number, c, false);
                break;
            case numberpart::exponent:
                if (number.exponent < countlimit) number.exponent = number.exponent * 10 + (c - '0');
                break;
            default: break;
        }
    }
    return at;
}

void start(numberstream& number, bool isdouble) {
    number.isdouble = isdouble;
    number.ended = false;
    number.part = numberpart::start;
    number.negative = false;
    number.length = 0;
    number.magnitude = 0;
    number.kept = 0;
    number.sticky = false;
    number.integerdigits = 0;
    number.fractionzeros = 0;
    number.exponentnegative = false;
    number.exponent = 0;
    number.headlength = 0;
}

}  // namespace

void startinteger(numberstream& number) { start(number, false); }
void startdouble(numberstream& number) { start(number, true); }

std::size_t feednumber(numberstream& number, const char* bytes, std::size_t size) {
    if (number.ended) return 0;
    std::size_t taken = number.isdouble ? feeddouble(number, bytes, size) : feedinteger(number, bytes, size);
    number.ended = taken < size;
    keephead(number, bytes, taken);
    number.length += taken;
    return taken;
}

scannedinteger finishinteger(const numberstream& number) {
    if (!wholeinteger(number.part)) return {numberscan::malformed, number.length, 0};
    if (!integerfits(number.magnitude, number.negative)) return {numberscan::outofrange, number.length, 0};
    auto magnitude = static_cast<int64_t>(number.magnitude);
    return {numberscan::ok, number.length, static_cast<int32_t>(number.negative ? -magnitude : magnitude)};
}

scanneddouble finishdouble(const numberstream& number) {
    if (!wholedouble(number.part))
        return {numberscan::malformed, number.length, 0.0};
    if (number.kept == 0) return {numberscan::ok, number.length, number.negative ? -0.0 : 0.0};
    // The value is 0.DIGITS times 10^scale; a non-zero digit after the kept
    // ones stands as a last 1, which rounds the same way they all would.
    int64_t scale = number.integerdigits - number.fractionzeros +
                    (number.exponentnegative ? -number.exponent : number.exponent);
    scale = std::clamp(scale, -scalelimit, scalelimit);
    char text[streamdigits + 16];
    char* at = text;
    if (number.negative) *at++ = '-';
    *at++ = '0';
    *at++ = '.';
    std::memcpy(at, number.digits, number.kept);
    at += number.kept;
    if (number.sticky) *at++ = '1';
    *at++ = 'e';
    if (scale < 0) *at++ = '-';
    for (int64_t power = 100, rest = scale < 0 ? -scale : scale; power > 0; power /= 10)
        *at++ = static_cast<char>('0' + rest / power % 10);
    double value = 0.0;
    if (!convertdouble(text, static_cast<std::size_t>(at - text), value))
        return {numberscan::outofrange, number.length, 0.0};
    return {numberscan::ok, number.length, value};
}
