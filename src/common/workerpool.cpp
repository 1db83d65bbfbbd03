#include "common/workerpool.hpp"

namespace {

// Stages follow each other within some microseconds while a table is read:
// a thread that waits that long for the next before it sleeps is there at
// once, where waking it would take longer than its part of a stage.
template <typename F>
void spinuntil(F done) {
    for (int spin = 0; spin < 4096 && !done(); ++spin) {
#if defined(__x86_64__)
        __builtin_ia32_pause();
#endif
    }
}

void* workerloop(void* arg) {
    workerpool& pool = *static_cast<workerpool*>(arg);
    uint64_t seen = 0;
    for (;;) {
        spinuntil([&] { return pool.round.load(std::memory_order_acquire) != seen; });
        {
            std::unique_lock<std::mutex> hold(pool.lock);
            while (pool.round == seen && !pool.stopping) pool.wake.wait(hold);
            if (pool.stopping) return nullptr;
            seen = pool.round;
        }
        pool.stage(pool.context);
        std::lock_guard<std::mutex> hold(pool.lock);
        if (--pool.busy == 0) pool.finished.notify_one();
    }
}

}  // namespace

int startpool(workerpool& pool, int threads, void (*stage)(void*), void* context) {
    pool.stage = stage;
    pool.context = context;
    pool.workers.resize(static_cast<std::size_t>(threads > 1 ? threads - 1 : 0));
    for (threadhandle& worker : pool.workers) {
        if (int errnum = startthread(worker, workerloop, &pool)) {
            stoppool(pool);
            return errnum;
        }
    }
    return 0;
}

void runpool(workerpool& pool) {
    {
        std::lock_guard<std::mutex> hold(pool.lock);
        pool.busy = static_cast<int>(pool.workers.size());
        ++pool.round;
    }
    pool.wake.notify_all();
    pool.stage(pool.context);
    spinuntil([&] { return pool.busy.load(std::memory_order_acquire) == 0; });
    std::unique_lock<std::mutex> hold(pool.lock);
    while (pool.busy > 0) pool.finished.wait(hold);
}

void stoppool(workerpool& pool) {
    {
        std::lock_guard<std::mutex> hold(pool.lock);
        pool.stopping = true;
    }
    pool.wake.notify_all();
    for (threadhandle& worker : pool.workers) jointhread(worker);
    pool.workers.clear();
}
