#include "common/signals.hpp"

sigset_t endsignalset() {
    sigset_t set;
    sigemptyset(&set);
    for (int signal : endsignals) sigaddset(&set, signal);
    return set;
}

void catchsignals(caughtsignals& signals, void (*handler)(int)) {
    struct sigaction action {};
    action.sa_handler = handler;
    action.sa_mask = endsignalset();
    for (std::size_t k = 0; k < endsignalcount; ++k) {
        if (signals.caught[k] || ::sigaction(endsignals[k], nullptr, &signals.before[k]) != 0) continue;
        if (signals.before[k].sa_handler == SIG_IGN) continue;
        signals.caught[k] = ::sigaction(endsignals[k], &action, nullptr) == 0;
    }
}

void releasesignals(caughtsignals& signals) {
    for (std::size_t k = 0; k < endsignalcount; ++k) {
        if (signals.caught[k]) ::sigaction(endsignals[k], &signals.before[k], nullptr);
        signals.caught[k] = false;
    }
}

void endbysignal(int signal) {
    // The raised signal stays pending while the handler runs, and is
    // delivered with the default action when it returns.
    struct sigaction fallback {};
    fallback.sa_handler = SIG_DFL;
    sigemptyset(&fallback.sa_mask);
    ::sigaction(signal, &fallback, nullptr);
    ::raise(signal);
}
