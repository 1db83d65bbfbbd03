#include "output/triangle.hpp"

#include <cstring>

#include "numbers/numbers.hpp"
#include "numbers/valueformat.hpp"

namespace {

// The field at `at` in a held row, which the separator ends.
std::string_view fieldat(const char* row, std::size_t at, char separator) {
    const char* start = row + at;
    const char* end = start;
    while (*end != separator) ++end;
    return std::string_view(start, static_cast<std::size_t>(end - start));
}

// Adds a value as `format` writes it, after the separator: its text, or the
// number it is as %g, formatted in `room`.
void appendheld(std::string& line, char separator, std::string_view value, subformat format, char* room) {
    line += separator;
    if (format != subformat::table) {
        line += value;
        return;
    }
    double number = 0.0;
    convertdouble(value.data(), value.size(), number);
    line.append(room, static_cast<std::size_t>(formatvalue(room, number) - room));
}

}  // namespace

void starttriangle(heldtriangle& triangle, std::size_t m, char separator) {
    triangle.separator = separator;
    triangle.rows.clear();
    triangle.rows.resize(m);
    triangle.next.assign(m, 0);
}

bool holdtriangle(heldtriangle& triangle, const keptrows& rows, std::size_t first, std::size_t last) {
    for (std::size_t k = first; k < last; ++k) {
        const rowtext& text = textof(rows, k);
        // The row's own text, its separators as they are, and one to end its last field.
        refusablearray<char> row = tryarray<char>(text.bytes.size() + 1);
        if (!row) return false;
        std::memcpy(row.get(), text.bytes.data(), text.bytes.size());
        row[text.bytes.size()] = rows.separator;
        triangle.rows[k] = std::move(row);
        // The values for the rows before begin after the identifier.
        triangle.next[k] = text.identifier + 1;
    }
    return true;
}

std::string triangleidentifiers(const heldtriangle& triangle) {
    std::string identifiers;
    for (const refusablearray<char>& row : triangle.rows) (identifiers += '\t') += fieldat(row.get(), 0, triangle.separator);
    return identifiers;
}

bool formatsquare(heldtriangle& triangle, std::size_t first, std::size_t last, subformat format,
                  formattedrows& text) {
    std::size_t m = triangle.rows.size();
    char separator = valueseparator(format);
    // Each row of the group begins with its identifier, its own values and
    // the diagonal; then every later row gives the group its next values at
    // once, which lie one after another in it.
    std::vector<std::string> square(last - first);
    char value[48];
    for (std::size_t i = first; i < last; ++i) {
        const char* row = triangle.rows[i].get();
        std::string_view identifier = fieldat(row, 0, triangle.separator);
        std::string& line = square[i - first];
        line.resize(identifier.size() + phylipname);
        line.resize(static_cast<std::size_t>(formatidentifier(line.data(), identifier, format) - line.data()));
        for (std::size_t j = 0, at = identifier.size() + 1; j < i; ++j) {
            std::string_view held = fieldat(row, at, triangle.separator);
            appendheld(line, separator, held, format, value);
            at += held.size() + 1;
        }
        (line += separator) += '0';
    }
    for (std::size_t j = first + 1; j < m; ++j) {
        const char* row = triangle.rows[j].get();
        for (std::size_t i = first; i < last && i < j; ++i) {
            std::string_view held = fieldat(row, triangle.next[j], triangle.separator);
            appendheld(square[i - first], separator, held, format, value);
            triangle.next[j] += held.size() + 1;
        }
    }
    std::size_t bytes = 0;
    for (const std::string& line : square) bytes += line.size() + 1;
    if (!roomfor(text, bytes)) return false;
    char* out = text.bytes.get() + text.size;
    for (const std::string& line : square) {
        std::memcpy(out, line.data(), line.size());
        out += line.size();
        *out++ = '\n';
    }
    text.size = static_cast<std::size_t>(out - text.bytes.get());
    text.rows += last - first;
    // The group is written: what its rows held goes.
    for (std::size_t i = first; i < last; ++i) triangle.rows[i].reset();
    return true;
}
