// Every thread of the tool starts here, with pthread_create, so that one that
// cannot start (no memory, a limit on processes) is an error number the run
// reports, where std::thread would throw.
#pragma once

#include <pthread.h>

struct threadhandle {
    pthread_t id{};
    bool running = false;
};

// Starts `body` on `arg`; 0 or the system's error number.
inline int startthread(threadhandle& thread, void* (*body)(void*), void* arg) {
    int errnum = ::pthread_create(&thread.id, nullptr, body, arg);
    thread.running = errnum == 0;
    return errnum;
}

// Waits for a thread that was started to end; nothing for one that was not.
inline void jointhread(threadhandle& thread) {
    if (!thread.running) return;
    ::pthread_join(thread.id, nullptr);
    thread.running = false;
}
