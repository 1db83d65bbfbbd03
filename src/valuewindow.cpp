/*
 * Sorts windowsize bytes into bit masks, byte k at bit k, so that many bytes must be readable at
 * text; number joins the four classes a number is spelled with.
 */
#include "valuewindow.hpp"

byteclasses classifybytes(const char* text) {
    byteclasses classes{};
    for (uint32_t k = 0; k < windowsize; ++k) {
        uint64_t bit = uint64_t{1} << k;
        char c = text[k];
        if (isdigitbyte(c)) classes.digit |= bit;
        if (c == '.') classes.point |= bit;
        if (c == 'e' || c == 'E') classes.exponent |= bit;
        if (c == '+' || c == '-') classes.sign |= bit;
        if (c == ' ' || c == '\t') classes.blank |= bit;
    }
    classes.number = classes.digit | classes.point | classes.exponent | classes.sign;
    return classes;
}
