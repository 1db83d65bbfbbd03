// Where the reader hands on the chosen rows once each is whole. The reader
// knows what takes them only through this record: the sub-matrix's writer,
// or a test's keeper of the values.
#pragma once

#include <cstddef>

#include "reader/keptrows.hpp"

// The taker's items in a stage of the parallel reading: those that go
// before the reader's own (the longest: compressing and writing), and those
// after its conversions (formatting).
struct stageitems {
    std::size_t early = 0;
    std::size_t late = 0;
    // The taker's own thread works on beside the stage: with no item in it,
    // a later stage may still find more to do.
    bool working = false;
};

struct rowhandoff {
    void* taker = nullptr;
    std::size_t grouprows = 1;  // rows held, with one thread, before they are taken
    bool boxable = false;       // values may be held as their six digits: they are only formatted
    keptform form = keptform::numbers;  // what the rows keep of their fields
    char separator = '\t';              // what goes before each value kept as text

    // With one thread: takes rows [first, last) of `rows` at once.
    void (*take)(void* taker, const keptrows& rows, std::size_t first, std::size_t last) = nullptr;

    // With several, before each stage: every row before `whole` is whole,
    // and the stage has `threads` threads. The taker readies its part of it
    // and says how many items that is; the rows before `whole` are its from
    // then on, and leave the ring after the stage.
    stageitems (*aim)(void* taker, const keptrows& rows, std::size_t whole, std::size_t threads) = nullptr;

    // Does item `item` of the stage (early ones first), on any of its threads.
    void (*run)(void* taker, const keptrows& rows, std::size_t item) = nullptr;
};
