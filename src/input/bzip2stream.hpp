#pragma once

#include <cstddef>

#include "input/streamstep.hpp"

// bzip2 through libbz2: concatenated streams are read in turn; bytes after the
// last stream that do not start one are ignored.
struct bzip2state;

bzip2state* startbzip2();  // nullptr when out of memory
void endbzip2(bzip2state* state);
streamstep bzip2step(bzip2state& state, const unsigned char* in, std::size_t insize, char* out, std::size_t outsize,
                     bool lastinput);
