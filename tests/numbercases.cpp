/*
 * Holds the expected outcome of reading fixed number texts, as 32-bit integers and as doubles.
 * Both tables are function-local statics, so they are built on the first call and later calls
 * return a reference to the same rows, which stay valid until the program ends.
 */
#include "numbercases.hpp"

#include <cfloat>
#include <climits>

const std::vector<integercase>& integercases() {
    // Reading stops at the first byte that cannot continue the number: "12.5" gives 12 with length
    // 2. A number out of range still counts its digits, so "2147483648" has length 10; the 0 in
    // failed rows is only a filler.
    static const std::vector<integercase> cases = {
        {"12", numberscan::ok, 2, 12},
        {"+12x", numberscan::ok, 3, 12},
        {"-0", numberscan::ok, 2, 0},
        {"12.5", numberscan::ok, 2, 12},
        {"1e5", numberscan::ok, 1, 1},
        {"0000000000000000000000010", numberscan::ok, 25, 10},
        {"-2147483648.5", numberscan::ok, 11, INT32_MIN},
        {"2147483647", numberscan::ok, 10, INT32_MAX},
        {"-", numberscan::malformed, 1, 0},
        {"x", numberscan::malformed, 0, 0},
        {"2147483648", numberscan::outofrange, 10, 0},
        {"-2147483649", numberscan::outofrange, 11, 0},
        {"99999999999999999999999", numberscan::outofrange, 23, 0},
    };
    return cases;
}

const std::vector<doublecase>& doublecases() {
    static const std::string zeros(2000, '0');
    // The long rows need the whole exponent: "0." with 2000 zeros and "25e2001" is 0.25e-2000
    // times 1e2001, so 2.5, over 2 + 2000 + 2 + 5 = 2009 bytes. Too small a number is ok and
    // becomes a signed zero; too large a one is outofrange.
    static const std::vector<doublecase> cases = {
        {"-0", numberscan::ok, 2, -0.0},
        {"0.5-1", numberscan::ok, 3, 0.5},
        {"+.5", numberscan::ok, 3, 0.5},
        {"+.5e1x", numberscan::ok, 5, 5},
        {"5.", numberscan::ok, 2, 5},
        {"1.5.5", numberscan::ok, 3, 1.5},
        {"1e5e5", numberscan::ok, 3, 1e5},
        {"1e5.5", numberscan::ok, 3, 1e5},
        {"2.5E+3", numberscan::ok, 6, 2500},
        {"0x1F", numberscan::ok, 1, 0},
        {"1e", numberscan::malformed, 2, 0},
        {"1e-", numberscan::malformed, 3, 0},
        {"1ex", numberscan::malformed, 2, 0},
        {"1e+x", numberscan::malformed, 3, 0},
        {"5.e", numberscan::malformed, 3, 0},
        {"-.e1", numberscan::malformed, 2, 0},
        {"+.", numberscan::malformed, 2, 0},
        {"inf", numberscan::malformed, 0, 0},
        {"1e309", numberscan::outofrange, 5, 0},
        {"1.7976931348623158e308", numberscan::ok, 22, DBL_MAX},
        {"1.7976931348623159e308", numberscan::outofrange, 22, 0},
        {"-1e-400", numberscan::ok, 7, -0.0},
        {"2.4703282292062328e-324", numberscan::ok, 23, 4.9406564584124654e-324},
        {"1e-9999999999999999999999", numberscan::ok, 25, 0},
        {"-0e999999999999999999999", numberscan::ok, 24, -0.0},
        {"1" + zeros + "e-2000", numberscan::ok, 2007, 1},
        {"0." + zeros + "25e2001", numberscan::ok, 2009, 2.5},
        {"1e" + zeros + "309", numberscan::outofrange, 2005, 0},
        {"-4e-" + zeros + "324", numberscan::ok, 2007, -4.9406564584124654e-324},
    };
    return cases;
}
