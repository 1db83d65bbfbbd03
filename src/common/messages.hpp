// Every message the tool writes after "ERROR: ".
#pragma once

#include <string>

#include "common/readfailure.hpp"

// A command line that cannot make a run.
constexpr const char* missingfiles = "no input or output file";
constexpr const char* negativeitems = "the number of items must not be negative";
constexpr const char* fewthreads = "the number of threads must be at least 1";
constexpr const char* compressedterminal = "compressed output is not written to a terminal";

// Memory refused to the tool's own allocation, anywhere but the kept rows and
// the held text, whose message names the sub-matrix.
constexpr const char* outofmemory = "not enough memory";

// A --compress word that names no format.
std::string unknowncompression(const std::string& word);
// A --from or --to word that names no table format.
std::string unknownfromformat(const std::string& word);
std::string unknowntoformat(const std::string& word);

// The text after "PATH: " (or the whole message for cannotread) that tells a
// user what is wrong with the table.
std::string describe(const readfailure& failure, const std::string& path);

// The output could not be created, written or closed.
std::string cannotwrite(const std::string& path, int errnum);
// The scratch file in `folder` that held the output's text failed.
std::string cannotwritescratch(const char* folder, int errnum);
