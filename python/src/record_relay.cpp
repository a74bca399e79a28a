#include "record_relay.h"

#include <pthread.h>

#include <atomic>
#include <deque>
#include <mutex>

namespace qx_py {

namespace {

// A renderer thread may emit a record after the interpreter has gone, so the
// queue is never destroyed: it lives on the heap, reachable until the end.
struct RecordQueue {
    std::mutex mutex;
    std::deque<Record> records;
    std::size_t dropped = 0;
    std::atomic<bool> waiting{false};
};

constexpr std::size_t kMaxQueued = 4096;

std::atomic<RecordQueue*> g_queue{new RecordQueue};

RecordQueue& queue() { return *g_queue.load(std::memory_order_acquire); }

// A fork child starts with a queue of its own: another thread of the parent
// may have held the old one's lock at the fork, which nobody in the child
// would ever release, and the records in it are the parent's to deliver.
// (The old queue is left as it is.)
void renew_queue_in_child() noexcept { g_queue.store(new RecordQueue, std::memory_order_release); }

thread_local CallRecords* t_call_records = nullptr;

}  // namespace

void relay_record(int32_t level, const char* record) noexcept {
    try {
        const char* text = record != nullptr ? record : "";
        if (t_call_records != nullptr) t_call_records->records.push_back({level, text});
        RecordQueue& q = queue();
        std::lock_guard<std::mutex> lock(q.mutex);
        if (q.records.size() >= kMaxQueued) {
            q.records.pop_front();
            ++q.dropped;
        }
        q.records.push_back({level, text});
        q.waiting.store(true, std::memory_order_relaxed);
    } catch (...) {
        // Out of memory: the record is lost, the library call goes on.
    }
}

bool records_waiting() noexcept { return queue().waiting.load(std::memory_order_relaxed); }

std::vector<Record> take_records(std::size_t& dropped) {
    RecordQueue& q = queue();
    std::lock_guard<std::mutex> lock(q.mutex);
    std::vector<Record> taken(std::make_move_iterator(q.records.begin()),
                              std::make_move_iterator(q.records.end()));
    q.records.clear();
    dropped = q.dropped;
    q.dropped = 0;
    q.waiting.store(false, std::memory_order_relaxed);
    return taken;
}

void renew_records_in_fork_children() {
    static const bool registered = pthread_atfork(nullptr, nullptr, &renew_queue_in_child) == 0;
    (void)registered;
}

CallRecords::CallRecords() noexcept : previous_(t_call_records) { t_call_records = this; }

CallRecords::~CallRecords() { t_call_records = previous_; }

}  // namespace qx_py
