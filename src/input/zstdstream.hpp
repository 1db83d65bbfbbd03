#pragma once

#include <cstddef>

#include "input/streamstep.hpp"

// zstd through libzstd's streaming decoder: frames, skippable ones among
// them, are read in turn.
struct zstdstate;

zstdstate* startzstd();  // nullptr when out of memory
void endzstd(zstdstate* state);
streamstep zstdstep(zstdstate& state, const unsigned char* in, std::size_t insize, char* out, std::size_t outsize,
                    bool lastinput);
