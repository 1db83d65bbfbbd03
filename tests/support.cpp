/*
 * Gives tests a temporary folder, whole-file reads and writes, and table text. Files are opened in
 * binary mode so that bytes reach a comparison unchanged.
 */
#include "support.hpp"

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>

namespace fs = std::filesystem;

tempfolder::tempfolder() {
    std::string pattern = (fs::temp_directory_path() / "submatrix_test_XXXXXX").string();
    // mkdtemp overwrites the X's in the buffer itself, so the path is taken from it only
    // afterwards.
    if (mkdtemp(pattern.data()) == nullptr) std::abort();
    path = pattern;
}

tempfolder::~tempfolder() { fs::remove_all(path); }

void putfile(const fs::path& path, const std::string& contents) {
    std::ofstream(path, std::ios::binary) << contents;
}

std::string slurpfile(const fs::path& path) {
    std::ifstream file(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
}

const std::string exampletable =
    "3   name   alpha  beta   gamma\n"
    "10  alpha  0      0.5    0.25\n"
    "20  beta   0.5    0      0.125\n"
    "30  gamma  0.25   0.125  0\n";
const std::string examplesub = "2\n10\t0\t0.25\n30\t0.25\t0\n";

std::string numberedtable(int n) {
    std::string text = std::to_string(n) + " name";
    for (int j = 0; j < n; ++j) text += " c" + std::to_string(j);
    text += "\n";
    for (int i = 0; i < n; ++i) {
        text += std::to_string(100 + i) + " r" + std::to_string(i);
        for (int j = 0; j < n; ++j) {
            // Row 1, column 2 gives " 1.002". Values stay distinct only up to n = 1000: column
            // 1000 would print 0.1000, the same number as column 100.
            char value[32];
            std::snprintf(value, sizeof value, " %d.%03d", i, j);
            text += value;
        }
        text += "\n";
    }
    return text;
}
