#include "common/threads.hpp"

int startthreads(stoppable& team, std::size_t count, void* (*body)(void*), void* arg) {
    team.stopping = false;
    for (std::size_t k = 0; k < count; ++k) {
        pthread_t thread{};
        if (int errnum = ::pthread_create(&thread, nullptr, body, arg)) {
            stopthreads(team);
            return errnum;
        }
        team.threads.push_back(thread);
    }
    return 0;
}

void stopthreads(stoppable& team) {
    if (team.threads.empty()) return;
    {
        std::lock_guard<std::mutex> hold(team.lock);
        team.stopping = true;
    }
    team.wake.notify_all();
    for (pthread_t thread : team.threads) ::pthread_join(thread, nullptr);
    team.threads.clear();
}

namespace {

// Stages follow each other within some microseconds while a table is read:
// a thread that waits that long for the next before it sleeps is there at
// once, where waking it would take longer than its part of a stage.
template <typename F>
void spinuntil(F done) {
    for (int spin = 0; spin < 4096 && !done(); ++spin) spinpause();
}

// A worker that finds the next stage while it waits starts it without the
// lock, which every worker would otherwise take in turn at every stage; the
// lock is for going to sleep and being woken.
void* workerloop(void* arg) {
    workerpool& pool = *static_cast<workerpool*>(arg);
    std::size_t place = pool.placed.fetch_add(1, std::memory_order_relaxed) + 1;
    uint64_t seen = 0;
    for (;;) {
        spinuntil([&] { return pool.round.load(std::memory_order_acquire) != seen; });
        if (pool.round.load(std::memory_order_acquire) == seen) {
            std::unique_lock<std::mutex> hold(pool.workers.lock);
            while (pool.round.load(std::memory_order_acquire) == seen && !pool.workers.stopping)
                pool.workers.wake.wait(hold);
            if (pool.workers.stopping) return nullptr;
        }
        seen = pool.round.load(std::memory_order_acquire);
        pool.stage(pool.context, place);
        // The last one out wakes the calling thread, in case it sleeps by then.
        if (pool.busy.fetch_sub(1, std::memory_order_acq_rel) == 1) {
            std::lock_guard<std::mutex> hold(pool.workers.lock);
            pool.finished.notify_one();
        }
    }
}

}  // namespace

int startpool(workerpool& pool, int threads, void (*stage)(void*, std::size_t), void* context) {
    pool.stage = stage;
    pool.context = context;
    pool.placed.store(0, std::memory_order_relaxed);
    return startthreads(pool.workers, static_cast<std::size_t>(threads > 1 ? threads - 1 : 0), workerloop, &pool);
}

void runpool(workerpool& pool) {
    {
        std::lock_guard<std::mutex> hold(pool.workers.lock);
        pool.busy.store(static_cast<int>(pool.workers.threads.size()), std::memory_order_relaxed);
        pool.round.fetch_add(1, std::memory_order_release);
    }
    pool.workers.wake.notify_all();
    pool.stage(pool.context, 0);
    spinuntil([&] { return pool.busy.load(std::memory_order_acquire) == 0; });
    if (pool.busy.load(std::memory_order_acquire) == 0) return;
    std::unique_lock<std::mutex> hold(pool.workers.lock);
    while (pool.busy.load(std::memory_order_acquire) > 0) pool.finished.wait(hold);
}

// The workers read the stage and its context once they see the round begun.
void runpool(workerpool& pool, void (*stage)(void*, std::size_t), void* context) {
    void (*usual)(void*, std::size_t) = pool.stage;
    void* usualcontext = pool.context;
    pool.stage = stage;
    pool.context = context;
    runpool(pool);
    pool.stage = usual;
    pool.context = usualcontext;
}

void stoppool(workerpool& pool) { stopthreads(pool.workers); }
