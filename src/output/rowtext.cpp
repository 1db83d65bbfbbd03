#include "output/rowtext.hpp"

#include <algorithm>
#include <charconv>
#include <new>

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

bool roomforrows(formattedrows& text, std::size_t m, std::size_t rows) {
    // The pages come in only as they are written.
    std::size_t wanted = text.size + rows * widestrow(m);
    if (text.capacity >= wanted) return true;
    std::unique_ptr<char[]> bytes(new (std::nothrow) char[wanted]);
    if (!bytes) return false;
    std::copy_n(text.bytes.get(), text.size, bytes.get());
    text.bytes = std::move(bytes);
    text.capacity = wanted;
    return true;
}

void formatrows(const keptrows& rows, std::size_t first, std::size_t last, formattedrows& text) {
    if (!roomforrows(text, rows.m, last - first)) {
        text.nomemory = true;
        return;
    }
    char* out = text.bytes.get() + text.size;
    for (std::size_t k = first; k < last; ++k) out = formatrow(out, idof(rows, k), rowof(rows, k), rows.m);
    text.size = static_cast<std::size_t>(out - text.bytes.get());
    text.rows += last - first;
}

void emptytext(formattedrows& text) {
    text.size = 0;
    text.rows = 0;
    text.nomemory = false;
}
