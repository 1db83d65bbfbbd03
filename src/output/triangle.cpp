#include "output/triangle.hpp"

#include <cstring>

#include "numbers/numbers.hpp"
#include "numbers/valueformat.hpp"

namespace {

// The field at `at` in a held row, which a tab ends.
std::string_view fieldat(const char* row, std::size_t at) {
    const char* start = row + at;
    const char* end = start;
    while (*end != '\t') ++end;
    return std::string_view(start, static_cast<std::size_t>(end - start));
}

// A value as `format` writes it: its text, or the number it is as %g.
char* formatheld(char* out, std::string_view value, subformat format) {
    if (format != subformat::table) {
        std::memcpy(out, value.data(), value.size());
        return out + value.size();
    }
    double number = 0.0;
    convertdouble(value.data(), value.size(), number);
    return formatvalue(out, number);
}

}  // namespace

void starttriangle(heldtriangle& triangle, std::size_t m) {
    triangle.rows.clear();
    triangle.rows.resize(m);
    triangle.next.assign(m, 0);
}

bool holdtriangle(heldtriangle& triangle, const keptrows& rows, std::size_t first, std::size_t last) {
    for (std::size_t k = first; k < last; ++k) {
        const rowtext& text = textof(rows, k);
        std::size_t fields = text.ends.size();
        refusablearray<char> row = tryarray<char>(text.bytes.size() + fields);
        if (!row) return false;
        char* out = row.get();
        for (std::size_t field = 0; field < fields; ++field) {
            std::string_view bytes = fieldtext(text, field);
            std::memcpy(out, bytes.data(), bytes.size());
            out += bytes.size();
            *out++ = '\t';
        }
        triangle.rows[k] = std::move(row);
        // The values for the rows before begin after the identifier.
        triangle.next[k] = text.ends[0] + 1;
    }
    return true;
}

std::string triangleidentifiers(const heldtriangle& triangle) {
    std::string identifiers;
    for (const refusablearray<char>& row : triangle.rows) (identifiers += '\t') += fieldat(row.get(), 0);
    return identifiers;
}

bool formatsquare(heldtriangle& triangle, std::size_t first, std::size_t last, subformat format,
                  formattedrows& text) {
    std::size_t m = triangle.rows.size();
    char separator = valueseparator(format);
    for (std::size_t i = first; i < last; ++i) {
        const char* row = triangle.rows[i].get();
        std::string_view identifier = fieldat(row, 0);
        // The row's own values, the diagonal, and one value of each later row;
        // %g takes at most 32 bytes where the text was shorter.
        std::size_t room = identifier.size() + phylipname + 2 + 32 * (m + 1);
        std::size_t at = identifier.size() + 1;
        for (std::size_t j = 0; j < i; ++j) at += fieldat(row, at).size() + 1;
        room += at;
        for (std::size_t j = i + 1; j < m; ++j) room += fieldat(triangle.rows[j].get(), triangle.next[j]).size();
        if (!roomfor(text, room)) return false;
        char* out = formatidentifier(text.bytes.get() + text.size, identifier, format);
        at = identifier.size() + 1;
        for (std::size_t j = 0; j < i; ++j) {
            std::string_view value = fieldat(row, at);
            *out++ = separator;
            out = formatheld(out, value, format);
            at += value.size() + 1;
        }
        *out++ = separator;
        *out++ = '0';
        for (std::size_t j = i + 1; j < m; ++j) {
            std::string_view value = fieldat(triangle.rows[j].get(), triangle.next[j]);
            *out++ = separator;
            out = formatheld(out, value, format);
            triangle.next[j] += value.size() + 1;
        }
        *out++ = '\n';
        text.size = static_cast<std::size_t>(out - text.bytes.get());
        ++text.rows;
        // The row is written: what it held goes.
        triangle.rows[i].reset();
    }
    return true;
}
