#include "handle/warm_worker_pool.h"

#include <cstdlib>
#include <mutex>
#include <new>

#include "core/logger.h"

namespace qx3d {
namespace {

constexpr int kDefaultWarmWorkers = 1;
constexpr int kDefaultIdleSeconds = 60;
constexpr int kMaxIdleSeconds = 3600;

// A whole number from `low` to `high` in the environment variable, or
// `fallback` (with a warning when it is set to anything else).
int EnvironmentNumber(const char* name, int low, int high, int fallback) {
    const char* text = EnvironmentValue(name);
    if (text == nullptr) return fallback;
    char* end = nullptr;
    const long value = std::strtol(text, &end, 10);
    if (end == text || *end != '\0' || value < low || value > high) {
        Log(kLogWarning, "create_handle", "%s is not a whole number from %d to %d; %d is used", name, low, high,
            fallback);
        return fallback;
    }
    return static_cast<int>(value);
}

struct WarmWorker {
    WorkerProcess process;
    SharedMemory layer;
};

// A fixed array, so that a fork child can let go of it without allocating.
// Its destructor, at the process's exit, ends the workers still waiting.
struct Pool {
    std::mutex lock;
    WarmWorker workers[kMaxWarmWorkers];
    int count = 0;
    bool fork_handler_set = false;

    // Drops the slot at `index` (its worker handed out or reaped), keeping
    // the others packed at the front.
    void Remove(int index) {
        --count;
        if (index != count) {
            workers[index].process.TakeFrom(&workers[count].process);
            workers[index].layer.TakeFrom(&workers[count].layer);
        }
        workers[count].process.Stop();
        workers[count].layer.Forsake();
    }
    void ReapEnded() {
        for (int i = count - 1; i >= 0; --i) {
            if (workers[i].process.Ended()) Remove(i);
        }
    }
};

Pool& ThePool() {
    static Pool pool;
    return pool;
}

// In a fork child the idle workers are the parent's: the child closes its
// copies of their sockets and layer files (so that they still see their
// host leave) and starts a pool of its own when it draws. Only
// async-signal-safe calls here; a lock another thread held at the fork is
// replaced, as nothing in the child would ever release it.
void LetGoInForkChild() {
    Pool& pool = ThePool();
    new (&pool.lock) std::mutex;
    for (int i = 0; i < pool.count; ++i) {
        pool.workers[i].process.Forsake();
        pool.workers[i].layer.Forsake();
    }
    pool.count = 0;
}

int Distance(int a, int b) { return a > b ? a - b : b - a; }

}  // namespace

int WarmWorkerIdleSeconds() {
    return EnvironmentNumber("QX3D_WARM_IDLE_SECONDS", 1, kMaxIdleSeconds, kDefaultIdleSeconds);
}

bool TakeWarmWorker(int threads, WorkerProcess* worker, SharedMemory* layer) {
    Pool& pool = ThePool();
    std::lock_guard<std::mutex> guard(pool.lock);
    pool.ReapEnded();
    // A worker started under another environment (a setting changed since)
    // would not start as a new one does now: it is ended, not handed out.
    const uint64_t environment = EnvironmentDigest();
    for (int i = pool.count - 1; i >= 0; --i) {
        if (pool.workers[i].process.environment_digest() != environment) pool.Remove(i);
    }
    int best = -1;
    for (int i = 0; i < pool.count; ++i) {
        if (best < 0 || Distance(pool.workers[i].process.rasteriser_threads(), threads) <
                            Distance(pool.workers[best].process.rasteriser_threads(), threads)) {
            best = i;
        }
    }
    if (best < 0) return false;
    worker->TakeFrom(&pool.workers[best].process);
    layer->TakeFrom(&pool.workers[best].layer);
    pool.Remove(best);
    return true;
}

void RefillWarmWorkers(const std::string& program, int threads) {
    const int size = EnvironmentNumber("QX3D_WARM_WORKERS", 0, kMaxWarmWorkers, kDefaultWarmWorkers);
    if (size == 0) return;
    const int idle_seconds = WarmWorkerIdleSeconds();
    Pool& pool = ThePool();
    std::lock_guard<std::mutex> guard(pool.lock);
    if (!pool.fork_handler_set) {
        RunInForkChildren(&LetGoInForkChild);
        pool.fork_handler_set = true;
    }
    pool.ReapEnded();
    while (pool.count < size) {
        WarmWorker& slot = pool.workers[pool.count];
        std::string error;
        if (!slot.layer.Create(&error) ||
            !slot.process.Start(program, slot.layer.fd(), threads, idle_seconds, &error)) {
            // Not worth a failure: the next handle starts a worker of its own.
            slot.layer.Forsake();
            Log(kLogDebug, "create_handle", "no warm render worker started: %s", error.c_str());
            return;
        }
        ++pool.count;
    }
}

}  // namespace qx3d
