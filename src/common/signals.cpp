#include "common/signals.hpp"

#include <atomic>
#include <cstddef>

namespace {

constexpr int endsignals[] = {SIGINT, SIGTERM, SIGHUP, SIGPIPE};
constexpr std::size_t endsignalcount = sizeof endsignals / sizeof endsignals[0];

// The tidy-ups, read by the handler: lock-free atomics, so that it never sees
// one half-written. More than the tool has.
constexpr std::size_t mosttidyups = 4;
std::atomic<tidyup> tidyups[mosttidyups];

// The actions in force before the signals were caught.
struct sigaction before[endsignalcount];
bool caught[endsignalcount] = {};

// Ends the run as `signal` ends it once the handler returns: safe in a handler.
void endbysignal(int signal) {
    // The raised signal stays pending while the handler runs, and is
    // delivered with the default action when it returns.
    struct sigaction fallback {};
    fallback.sa_handler = SIG_DFL;
    sigemptyset(&fallback.sa_mask);
    ::sigaction(signal, &fallback, nullptr);
    ::raise(signal);
}

extern "C" void tidyandend(int signal) {
    runtidyups();
    endbysignal(signal);
}

// Sends the signals that are not ignored to the handler, each blocking the
// others while it runs.
void catchsignals() {
    struct sigaction action {};
    action.sa_handler = tidyandend;
    action.sa_mask = endsignalset();
    for (std::size_t k = 0; k < endsignalcount; ++k) {
        if (caught[k] || ::sigaction(endsignals[k], nullptr, &before[k]) != 0) continue;
        if (before[k].sa_handler == SIG_IGN) continue;
        caught[k] = ::sigaction(endsignals[k], &action, nullptr) == 0;
    }
}

void releasesignals() {
    for (std::size_t k = 0; k < endsignalcount; ++k) {
        if (caught[k]) ::sigaction(endsignals[k], &before[k], nullptr);
        caught[k] = false;
    }
}

bool anytidyup() {
    for (std::atomic<tidyup>& slot : tidyups)
        if (slot.load() != nullptr) return true;
    return false;
}

}  // namespace

void addtidyup(tidyup tidy) {
    for (std::atomic<tidyup>& slot : tidyups)
        if (slot.load() == tidy) return;
    for (std::atomic<tidyup>& slot : tidyups) {
        if (slot.load() != nullptr) continue;
        slot.store(tidy);
        break;
    }
    catchsignals();
}

void droptidyup(tidyup tidy) {
    for (std::atomic<tidyup>& slot : tidyups)
        if (slot.load() == tidy) slot.store(nullptr);
    if (!anytidyup()) releasesignals();
}

void runtidyups() {
    for (std::atomic<tidyup>& slot : tidyups)
        if (tidyup tidy = slot.load()) tidy();
}

sigset_t endsignalset() {
    sigset_t set;
    sigemptyset(&set);
    for (int signal : endsignals) sigaddset(&set, signal);
    return set;
}
