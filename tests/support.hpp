// What the tests share: temporary folders, whole files, the example table.
#pragma once

#include <filesystem>
#include <string>

// A temporary folder, removed with everything in it at the end of its scope.
struct tempfolder {
    std::filesystem::path path;
    tempfolder();
    ~tempfolder();
    tempfolder(const tempfolder&) = delete;
    tempfolder& operator=(const tempfolder&) = delete;
};

void putfile(const std::filesystem::path& path, const std::string& contents);
std::string slurpfile(const std::filesystem::path& path);

// The three-item table of the README, and its sub-matrix for -n 2 -s 7.
extern const std::string exampletable;
extern const std::string examplesub;

// A table of n items whose values tell row and column apart: item i has
// identifier 100 + i and value i + j / 1000 against item j.
std::string numberedtable(int n);
