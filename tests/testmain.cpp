// The tests' main: `--portable` runs the whole suite with the reader's loops
// as the build targets them, not the AVX2 ones the processor may allow, so
// that both are tested on a machine that has AVX2.
#include <gtest/gtest.h>

#include <cstring>

#include "numbers/valuewindow.hpp"

int main(int argc, char** argv) {
    testing::InitGoogleTest(&argc, argv);
    for (int k = 1; k < argc; ++k)
        if (std::strcmp(argv[k], "--portable") == 0) allowwide(false);
    return RUN_ALL_TESTS();
}
