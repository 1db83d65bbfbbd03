// White space by the table's rules: what separates its fields.
#pragma once

#include <array>
#include <cstdint>

// White space as the C locale's isspace has it, without a locale lookup per byte.
constexpr std::array<bool, 256> spacebytes = [] {
    std::array<bool, 256> table{};
    for (char c : {' ', '\t', '\n', '\r', '\v', '\f'}) table[static_cast<unsigned char>(c)] = true;
    return table;
}();

inline bool isspacebyte(char c) { return spacebytes[static_cast<unsigned char>(c)]; }

// The first byte after the white space at `at`, counting the line feeds
// passed into `line`. The byte that ends the run (a sentinel at the
// buffer's end) must not be white space.
[[gnu::always_inline]] inline const char* afterspace(const char* at, int64_t& line) {
    while (isspacebyte(*at)) {
        line += *at == '\n';
        ++at;
    }
    return at;
}
