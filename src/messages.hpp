// Every message the tool writes after "ERROR: ".
#pragma once

#include <string>

#include "readerror.hpp"

// The text after "PATH: " (or the whole message for cannotread) that tells a
// user what is wrong with the table.
std::string describe(const readfailure& failure, const std::string& path);
