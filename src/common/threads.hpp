// Every thread of the tool: started with pthread_create, so that one that
// cannot start (no memory, a limit on processes) is an error number the run
// reports, where std::thread would throw; and stopped one way, whatever it
// does meanwhile.
#pragma once

#include <pthread.h>

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <vector>

// Threads that run one body until they are told to stop. The body waits on
// `wake`, under `lock`, for its work or for `stopping`, and returns once
// `stopping` is set; whatever else the threads and their starter share is
// guarded by the same lock.
struct stoppable {
    std::vector<pthread_t> threads;
    std::mutex lock;
    std::condition_variable wake;
    bool stopping = false;
};

// Starts `count` threads of `body` on `arg`; 0 or the system's error number,
// and then those started are stopped again.
int startthreads(stoppable& team, std::size_t count, void* (*body)(void*), void* arg);

// Sets `stopping` under the lock, wakes every thread and waits for them all;
// nothing when none runs.
void stopthreads(stoppable& team);

inline bool running(const stoppable& team) { return !team.threads.empty(); }

// One wait of a thread that spins for another: a hint to the processor,
// which then spends less on the spin.
inline void spinpause() {
#if defined(__x86_64__)
    __builtin_ia32_pause();
#endif
}

// The one pool of threads of a run: the calling thread and its workers run
// each stage of the reading together, every one taking the stage's items
// until none is left, and the calling thread goes on once all are done.
// Each thread keeps its place in the pool for the run (the calling thread
// 0, the workers 1 on), so that a stage can give a thread the items whose
// bytes it touched in the stage before.
// The stages themselves, and what their items are, are the reader's.
struct workerpool {
    void (*stage)(void*, std::size_t) = nullptr;  // what every thread runs in a stage, given its place
    void* context = nullptr;
    stoppable workers;
    std::condition_variable finished;
    std::atomic<uint64_t> round{0};  // bumped to start a stage
    std::atomic<int> busy{0};        // workers still in the stage
    std::atomic<std::size_t> placed{0};  // workers that have taken their place
};

// Starts the workers of a pool of `threads` threads, the calling one
// included; 0 or the system's error number, the pool then stopped.
int startpool(workerpool& pool, int threads, void (*stage)(void*, std::size_t), void* context);

// Runs one stage on every thread and waits for them all.
void runpool(workerpool& pool);
// The same for a stage of another kind, on its own context.
void runpool(workerpool& pool, void (*stage)(void*, std::size_t), void* context);

// Whether the pool has workers besides the calling thread.
inline bool pooled(const workerpool& pool) { return running(pool.workers); }

void stoppool(workerpool& pool);
