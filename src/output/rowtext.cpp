#include "output/rowtext.hpp"

#include <charconv>

#include "numbers/valueformat.hpp"

namespace {

// The widest value "%g" writes is "-1.23457e-308": 13 bytes, then a tab.
constexpr std::size_t widestvalue = 14;
constexpr std::size_t widestinteger = 12;
// formatvalue may use up to 32 bytes of room past where it writes.
constexpr std::size_t formatroom = 32;

}  // namespace

std::size_t widestrow(std::size_t m) { return widestinteger + m * widestvalue + 1 + formatroom; }

char* formatcount(char* out, std::size_t m) {
    out = std::to_chars(out, out + widestinteger, m).ptr;
    *out++ = '\n';
    return out;
}

char* formatrow(char* out, int32_t id, const double* values, std::size_t m) {
    out = std::to_chars(out, out + widestinteger, id).ptr;
    for (std::size_t column = 0; column < m; ++column) {
        *out++ = '\t';
        sixdigits six;
        out = unboxsix(values[column], six) ? formatsix(out, six) : formatvalue(out, values[column]);
    }
    *out++ = '\n';
    return out;
}
