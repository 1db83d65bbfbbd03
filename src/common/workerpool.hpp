// The one pool of threads of a run: the calling thread and its workers run
// each stage of the reading together, every one taking the stage's items
// until none is left, and the calling thread goes on once all are done.
// The stages themselves, and what their items are, are the reader's.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <vector>

#include "common/threads.hpp"

struct workerpool {
    void (*stage)(void*) = nullptr;  // what every thread runs in a stage
    void* context = nullptr;
    std::vector<threadhandle> workers;
    std::mutex lock;
    std::condition_variable wake;
    std::condition_variable finished;
    std::atomic<uint64_t> round{0};  // bumped to start a stage
    std::atomic<int> busy{0};        // workers still in the stage
    bool stopping = false;
};

// Starts the workers of a pool of `threads` threads, the calling one
// included; 0 or the system's error number, the pool then stopped.
int startpool(workerpool& pool, int threads, void (*stage)(void*), void* context);

// Runs one stage on every thread and waits for them all.
void runpool(workerpool& pool);

// Whether the pool has workers besides the calling thread.
inline bool pooled(const workerpool& pool) { return !pool.workers.empty(); }

// Stops the workers and waits for them.
void stoppool(workerpool& pool);
