// The signals that end a run from outside (SIGINT, SIGTERM, SIGHUP, SIGPIPE):
// while the tool has something to tidy away (a temporary file, a progress
// line) it catches them, tidies, and then ends as the signal would have ended
// it. A signal that was ignored when the run started, as under nohup, stays
// ignored.
#pragma once

#include <csignal>
#include <cstddef>

constexpr int endsignals[] = {SIGINT, SIGTERM, SIGHUP, SIGPIPE};
constexpr std::size_t endsignalcount = sizeof endsignals / sizeof endsignals[0];

// The actions in force before the signals were caught.
struct caughtsignals {
    struct sigaction before[endsignalcount];
    bool caught[endsignalcount] = {};
};

// Sends the signals that are not ignored to `handler`, each blocking the
// others while it runs.
void catchsignals(caughtsignals& signals, void (*handler)(int));
void releasesignals(caughtsignals& signals);

// The set of the signals, to hold them back around a step a handler must not see half-done.
sigset_t endsignalset();

// Ends the run as `signal` ends it once the handler returns: safe in a handler.
void endbysignal(int signal);
