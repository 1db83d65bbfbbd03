#pragma once

#include <cstddef>

#include "input/streamstep.hpp"

// xz through liblzma: concatenated streams and stream padding are read in
// turn, and each block's check value is verified.
struct xzstate;

xzstate* startxz();  // nullptr when out of memory
void endxz(xzstate* state);
streamstep xzstep(xzstate& state, const unsigned char* in, std::size_t insize, char* out, std::size_t outsize,
                  bool lastinput);
