#include "numbers/valuewindow.hpp"

#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <span>
#include <string>

namespace {

void expectsameclasses(const byteclasses& got, const byteclasses& want, const std::string& window) {
    EXPECT_EQ(got.digit, want.digit) << window;
    EXPECT_EQ(got.point, want.point) << window;
    EXPECT_EQ(got.exponent, want.exponent) << window;
    EXPECT_EQ(got.sign, want.sign) << window;
    EXPECT_EQ(got.blank, want.blank) << window;
    EXPECT_EQ(got.number, want.number) << window;
}

byteclasses classifyvector(const char* window, bool wide) {
#if defined(SUBMATRIX_WIDE)
    if (wide) return classifyavx2(window);
#endif
    return classify(window);
}

// A vector classifier must sort every byte value as the byte-by-byte one
// does, wherever in the window it falls: bytes above 0x7f are negative to
// the signed comparisons the vector versions make.
void expectbytewiseclasses(bool wide) {
    char window[windowsize + 1] = {};
    for (int byte = 0; byte < 256; ++byte) {
        for (uint32_t at = 0; at < windowsize; at += 7) {
            std::memset(window, 'x', windowsize);
            window[at] = static_cast<char>(byte);
            expectsameclasses(classifyvector(window, wide), classifybytes(window), "byte " + std::to_string(byte));
        }
    }
    std::mt19937 random(5);
    const std::string common = "0123456789.eE+- \t\n\r\v\fx\x80\xff\xb5";
    for (int k = 0; k < 20000; ++k) {
        for (char& c : std::span(window, windowsize))
            c = k % 2 ? common[random() % common.size()] : static_cast<char>(random());
        expectsameclasses(classifyvector(window, wide), classifybytes(window), std::string(window, windowsize));
    }
}

TEST(valuewindow, vector_classes_match_the_bytewise_ones) { expectbytewiseclasses(false); }

TEST(valuewindow, avx2_classes_match_the_bytewise_ones) {
#if defined(SUBMATRIX_WIDE)
    // classifyavx2 is built for the wide loops' whole set of extensions.
    if (!__builtin_cpu_supports("avx2") || !__builtin_cpu_supports("popcnt") || !__builtin_cpu_supports("bmi") ||
        !__builtin_cpu_supports("bmi2"))
        GTEST_SKIP() << "the processor lacks AVX2, POPCNT or BMI";
    expectbytewiseclasses(true);
#else
    GTEST_SKIP() << "AVX2 is an x86 extension";
#endif
}

}  // namespace
