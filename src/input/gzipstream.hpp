#pragma once

#include <cstddef>

#include "input/streamstep.hpp"

// gzip through ISA-L's inflate. Members are read in turn, as `cat a.gz b.gz`
// makes them; bytes after the last member that do not start one are ignored.
struct gzipstate;

gzipstate* startgzip();  // nullptr when out of memory
void endgzip(gzipstate* state);
streamstep gzipstep(gzipstate& state, const unsigned char* in, std::size_t insize, char* out, std::size_t outsize,
                    bool lastinput);
