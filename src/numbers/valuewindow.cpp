/*
 * Decides at run time whether the AVX2 loops may run, and builds window masks one byte at a time,
 * with bit k standing for text[k].
 */
#include "numbers/valuewindow.hpp"

#include <atomic>

#include "numbers/whitespace.hpp"

namespace {

bool haswide() {
#if defined(SUBMATRIX_WIDE)
    __builtin_cpu_init();
    // Every feature in SUBMATRIX_WIDETARGET is needed, since loops built for it may use
    // instructions from each.
    return __builtin_cpu_supports("avx2") && __builtin_cpu_supports("popcnt") && __builtin_cpu_supports("bmi") &&
           __builtin_cpu_supports("bmi2");
#else
    return false;
#endif
}

std::atomic<bool> wideallowed{true};

}  // namespace

bool widewindows() {
    // The processor is asked once; the switch is read on each call, and can't turn on what the
    // processor lacks.
    static const bool has = haswide();
    return has && wideallowed.load(std::memory_order_relaxed);
}

void allowwide(bool allowed) { wideallowed.store(allowed, std::memory_order_relaxed); }

byteclasses classifybytes(const char* text) {
    byteclasses classes{};
    // "-1e5 " sets sign bit 0, digit bits 1 and 3, exponent bit 2 and blank bit 4.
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

spaceclasses classifyspacebytes(const char* text) {
    spaceclasses classes{};
    for (uint32_t k = 0; k < windowsize; ++k) {
        // Widened before the shift, as k reaches 63.
        classes.space |= uint64_t{isspacebyte(text[k])} << k;
        classes.newline |= uint64_t{text[k] == '\n'} << k;
    }
    return classes;
}
