#include "output/rowtext.hpp"

#include <algorithm>
#include <charconv>
#include <cstring>
#include <new>

#include "numbers/valueformat.hpp"

namespace {

// The widest value "%g" writes is "-1.23457e-308": 13 bytes, then a tab.
constexpr std::size_t widestvalue = 14;
constexpr std::size_t widestinteger = 12;
// formatvalue may use up to 32 bytes of room past where it writes.
constexpr std::size_t formatroom = 32;

char* copytext(char* out, std::string_view text) {
    std::memcpy(out, text.data(), text.size());
    return out + text.size();
}

// The identifier of row k as the table output writes it.
char* formatrowidentifier(char* out, const keptrows& rows, std::size_t k, subformat format) {
    if (keepsidentifiertext(rows)) return formatidentifier(out, fieldtext(textof(rows, k), 0), format);
    char digits[widestinteger];
    char* end = std::to_chars(digits, digits + sizeof digits, idof(rows, k)).ptr;
    return formatidentifier(out, std::string_view(digits, static_cast<std::size_t>(end - digits)), format);
}

// The values of a row in `format`: those before the diagonal alone for
// PHYLIP's lower triangle, where the row is the k-th.
std::size_t valuesof(const keptrows& rows, std::size_t k, subformat format) {
    return format == subformat::phyliplower ? k : rows.m;
}

// A row of values as numbers, written as %g.
char* formatnumbers(char* out, const double* values, std::size_t m) {
    for (std::size_t column = 0; column < m; ++column) {
        *out++ = '\t';
        sixdigits six;
        out = unboxsix(values[column], six) ? formatsix(out, six) : formatvalue(out, values[column]);
    }
    *out++ = '\n';
    return out;
}

// A row of values as the text they had, each after `format`'s separator:
// in one copy where the row holds them after that separator already.
char* formattexts(char* out, const rowtext& text, std::size_t values, subformat format) {
    std::size_t end = values == text.values ? text.bytes.size() : valuesend(text, values);
    const char* from = text.bytes.data() + text.identifier;
    std::size_t size = end - text.identifier;
    std::memcpy(out, from, size);
    char separator = valueseparator(format);
    if (text.separator != separator)
        for (std::size_t at = 0; at < size; ++at)
            if (out[at] == text.separator) out[at] = separator;
    out += size;
    *out++ = '\n';
    return out;
}

// The bytes rows [first, last) may take in `format`.
std::size_t rowsbytes(const keptrows& rows, std::size_t first, std::size_t last, subformat format) {
    if (!keepsidentifiertext(rows)) return (last - first) * widestrow(rows.m);
    std::size_t bytes = formatroom;
    for (std::size_t k = first; k < last; ++k) {
        const rowtext& text = textof(rows, k);
        bytes += text.bytes.size() + phylipname + 1;
        bytes += keepsvaluetext(rows) ? valuesof(rows, k, format) + 1 : widestrow(rows.m);
    }
    return bytes;
}

}  // namespace

std::size_t widestrow(std::size_t m) { return widestinteger + m * widestvalue + 1 + formatroom; }

char* formatcount(char* out, std::size_t m) {
    out = std::to_chars(out, out + widestinteger, m).ptr;
    *out++ = '\n';
    return out;
}

std::string headerline(subformat format, std::size_t m, std::string_view identifiers) {
    if (format == subformat::lsmat) return std::string(m == 0 ? "\t" : identifiers) + "\n";
    char count[widestinteger + 1];
    return std::string(count, formatcount(count, m));
}

char* formatrow(char* out, int32_t id, const double* values, std::size_t m) {
    out = std::to_chars(out, out + widestinteger, id).ptr;
    return formatnumbers(out, values, m);
}

char* formatidentifier(char* out, std::string_view identifier, subformat format) {
    out = copytext(out, identifier);
    if (format != subformat::phylip && format != subformat::phyliplower) return out;
    for (std::size_t size = identifier.size(); size < phylipname; ++size) *out++ = ' ';
    return out;
}

bool roomfor(formattedrows& text, std::size_t more) {
    // The pages come in only as they are written.
    std::size_t wanted = text.size + more;
    if (text.capacity >= wanted) return true;
    // Rows that grow, as a lower triangle's do, would otherwise take a new
    // buffer at every batch.
    wanted = std::max(wanted, text.capacity + text.capacity / 2);
    std::unique_ptr<char[]> bytes(new (std::nothrow) char[wanted]);
    if (!bytes) return false;
    std::copy_n(text.bytes.get(), text.size, bytes.get());
    text.bytes = std::move(bytes);
    text.capacity = wanted;
    return true;
}

bool roomforrows(formattedrows& text, std::size_t m, std::size_t rows) { return roomfor(text, rows * widestrow(m)); }

void formatrows(const keptrows& rows, std::size_t first, std::size_t last, subformat format, bool collect,
                formattedrows& text) {
    if (!roomfor(text, rowsbytes(rows, first, last, format))) {
        text.nomemory = true;
        return;
    }
    char* out = text.bytes.get() + text.size;
    for (std::size_t k = first; k < last; ++k) {
        char* identifier = out;
        out = formatrowidentifier(out, rows, k, format);
        if (collect) (text.identifiers += '\t').append(identifier, static_cast<std::size_t>(out - identifier));
        if (keepsvaluetext(rows))
            out = formattexts(out, textof(rows, k), valuesof(rows, k, format), format);
        else
            out = formatnumbers(out, rowof(rows, k), rows.m);
    }
    text.size = static_cast<std::size_t>(out - text.bytes.get());
    text.rows += last - first;
}

void emptytext(formattedrows& text) {
    text.size = 0;
    text.rows = 0;
    text.nomemory = false;
    text.identifiers.clear();
}
