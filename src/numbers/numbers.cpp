#include "numbers/numbers.hpp"

#include <fast_float/fast_float.h>

#include <cmath>

namespace {

// The extent of a decimal floating-point number, without its value.
struct doubleshape {
    std::size_t length;
    bool whole;      // a complete number: digits, and digits after any exponent mark
    bool nearlimit;  // large enough in magnitude that only converting tells if it is finite
};

inline doubleshape measuredouble(const char* text) {
    numbershape shape = measurenumber(text, true);
    bool whole = wholedouble(shape.part);
    return {shape.length, whole, whole && doubleneedscheck(shape)};
}

}  // namespace

// Converts a number of checked shape; false when it is beyond the finite
// doubles. fast_float rounds correctly, as strtod does: a value too small for
// a normal double reads as a subnormal or a signed zero, one too large as an
// infinity.
bool convertdouble(const char* text, std::size_t length, double& value) {
    const char* first = text + (*text == '+');
    fast_float::from_chars(first, text + length, value);
    return std::isfinite(value);
}

const char* convertfield(const char* text, const char* limit, double& value) {
    const char* first = text + (*text == '+');
    const char* end = fast_float::from_chars(first, limit, value).ptr;
    return std::isfinite(value) ? end : nullptr;
}

scannedinteger scaninteger(const char* text) {
    numbershape shape;
    uint64_t magnitude = 0;
    while (shapebyte(shape, text[shape.length], false))
        if (shape.part == numberpart::integer) magnitude = addintegerdigit(magnitude, text[shape.length - 1]);
    if (!wholeinteger(shape.part)) return {numberscan::malformed, shape.length, 0};
    bool negative = text[0] == '-';
    if (!integerfits(magnitude, negative)) return {numberscan::outofrange, shape.length, 0};
    int64_t value = negative ? -static_cast<int64_t>(magnitude) : static_cast<int64_t>(magnitude);
    return {numberscan::ok, shape.length, static_cast<int32_t>(value)};
}

scanneddouble scandouble(const char* text) {
    doubleshape shape = measuredouble(text);
    if (!shape.whole) return {numberscan::malformed, shape.length, 0.0};
    double value = 0.0;
    if (!convertdouble(text, shape.length, value)) return {numberscan::outofrange, shape.length, 0.0};
    return {numberscan::ok, shape.length, value};
}

scanneddouble checkdouble(const char* text) {
    doubleshape shape = measuredouble(text);
    if (!shape.whole) return {numberscan::malformed, shape.length, 0.0};
    double value = 0.0;
    if (shape.nearlimit && !convertdouble(text, shape.length, value))
        return {numberscan::outofrange, shape.length, 0.0};
    return {numberscan::ok, shape.length, 0.0};
}

