#include "process_identity.h"

#include <pthread.h>
#include <unistd.h>

#include <atomic>

namespace qx_py {

namespace {

std::atomic<int64_t> g_process_id{0};

void remember_process_id() noexcept {
    g_process_id.store(static_cast<int64_t>(getpid()), std::memory_order_relaxed);
}

}  // namespace

void watch_process_id() {
    static const bool watching = [] {
        remember_process_id();
        // Runs in the child of every fork(), os.fork() included, before any
        // Python code of the child.
        pthread_atfork(nullptr, nullptr, &remember_process_id);
        return true;
    }();
    (void)watching;
}

int64_t current_process_id() noexcept { return g_process_id.load(std::memory_order_relaxed); }

}  // namespace qx_py
