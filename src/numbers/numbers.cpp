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
    const char* at = text;
    if (*at == '+' || *at == '-') ++at;
    const char* integer = at;
    while (isdigitbyte(*at)) ++at;
    std::size_t integerdigits = static_cast<std::size_t>(at - integer);
    std::size_t fractiondigits = 0;
    if (*at == '.') {
        const char* fraction = ++at;
        while (isdigitbyte(*at)) ++at;
        fractiondigits = static_cast<std::size_t>(at - fraction);
    }
    if (integerdigits + fractiondigits == 0) return {static_cast<std::size_t>(at - text), false, false};
    bool largeexponent = false;
    if (*at == 'e' || *at == 'E') {
        ++at;
        if (*at == '+' || *at == '-') ++at;
        const char* exponent = at;
        while (isdigitbyte(*at)) ++at;
        if (at == exponent) return {static_cast<std::size_t>(at - text), false, false};
        largeexponent = static_cast<std::size_t>(at - exponent) > exponentdigitlimit;
    }
    return {static_cast<std::size_t>(at - text), true, largeexponent || integerdigits > integerdigitlimit};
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
    const char* at = text;
    bool negative = *at == '-';
    if (*at == '+' || *at == '-') ++at;
    const char* digits = at;
    uint64_t magnitude = 0;
    for (; isdigitbyte(*at); ++at) magnitude = addintegerdigit(magnitude, *at);
    std::size_t length = static_cast<std::size_t>(at - text);
    if (at == digits) return {numberscan::malformed, length, 0};
    if (!integerfits(magnitude, negative)) return {numberscan::outofrange, length, 0};
    int64_t value = negative ? -static_cast<int64_t>(magnitude) : static_cast<int64_t>(magnitude);
    return {numberscan::ok, length, static_cast<int32_t>(value)};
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

