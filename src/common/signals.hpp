// The signals that end a run from outside (SIGINT, SIGTERM, SIGHUP, SIGPIPE),
// and the one place that handles them. While the run has something to tidy
// away (a temporary file, a progress line) they are caught: every tidy-up
// runs, and then the run ends as the signal would have ended it. A signal
// that was ignored when the run started, as under nohup, stays ignored.
#pragma once

#include <csignal>

// What a signal that ends the run does first; only what is safe in a signal
// handler (write, unlink).
using tidyup = void (*)();

// Adds `tidy` to what an ending signal does first; the signals are caught
// from the first tidy-up on. A tidy-up added twice runs once.
void addtidyup(tidyup tidy);

// Takes `tidy` away again; the signals are let go with the last tidy-up.
void droptidyup(tidyup tidy);

// Runs every tidy-up now, for a run about to end some other way than by a
// signal: from any thread, and safe where a signal handler is.
void runtidyups();

// The set of the signals, to hold them back around a step a tidy-up must not see half-done.
sigset_t endsignalset();
