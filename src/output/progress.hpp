// A progress line on a terminal while a long run reads its table: the share
// of the input read (bytes of the file as stored), the rate and the time
// left, redrawn a few times a second on standard error by a thread of its
// own, which only reads the reader's counter and so never makes it wait.
#pragma once

#include <atomic>
#include <cstdint>
#include <string>

#include "common/threads.hpp"
#include "output/target.hpp"

// The line for `done` bytes of `total` (0 when the size is unknown, as for a
// pipe) read in `seconds`.
std::string progresstext(uint64_t done, uint64_t total, double seconds);

struct progress {
    const std::atomic<uint64_t>* done = nullptr;  // the reader's count of bytes read
    uint64_t total = 0;
    stoppable drawer;
};

// Whether a run should show the line: standard error is a terminal, and the
// output is not that same terminal.
bool wantprogress(const outputtarget& target);

// Starts drawing after about a second; nothing happens if the run ends
// first, nor when no thread can be started for it: the line is only a help.
void startprogress(progress& line, const std::atomic<uint64_t>* done, uint64_t total);

// Stops drawing and erases the line, before anything else is written.
void stopprogress(progress& line);

// Erases the line if it is shown; safe in a signal handler.
void eraseprogress();
