// One table of numbers as the table's rules read them, run against every
// reader of numbers: the scanners, the reader in pieces, the reference.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "numbers/numbers.hpp"

struct integercase {
    std::string text;
    numberscan status;
    std::size_t length;  // how far the reading looked
    int32_t value;       // when ok
};

struct doublecase {
    std::string text;
    numberscan status;
    std::size_t length;
    double value;        // when ok, bit for bit
};

const std::vector<integercase>& integercases();
const std::vector<doublecase>& doublecases();
