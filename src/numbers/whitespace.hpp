// White space by the table's rules: what separates its fields.
#pragma once

#include <array>

// White space as the C locale's isspace has it, without a locale lookup per byte.
constexpr std::array<bool, 256> spacebytes = [] {
    std::array<bool, 256> table{};
    for (char c : {' ', '\t', '\n', '\r', '\v', '\f'}) table[static_cast<unsigned char>(c)] = true;
    return table;
}();

inline bool isspacebyte(char c) { return spacebytes[static_cast<unsigned char>(c)]; }
