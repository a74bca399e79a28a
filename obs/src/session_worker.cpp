/*
 * Runs one thread that sleeps until a request, a retired session or a stop arrives, makes and
 * closes sessions with the mutex released, and leaves the latest result for take_result. The mutex
 * guards the settings, the request, the result and the retired list. The generation copied with
 * the settings marks which settings a session was made for.
 */
#include "session_worker.h"

#include <utility>

namespace qxavatar_obs {

SessionWorker::SessionWorker(std::string entry_library,
                             std::function<void(bool drawing, const std::string& reason)> on_result)
    : entry_library_(std::move(entry_library)), on_result_(std::move(on_result)) {
    // Started in the body, when every member that run() uses has been constructed.
    thread_ = std::thread([this] { run(); });
}

SessionWorker::~SessionWorker() {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        stop_ = true;
    }
    wake_.notify_one();
    // Waits for a session being made to finish; after it no other thread runs here, so the members
    // need no lock.
    thread_.join();
    // What is left is closed here, on the thread that owns the filter now.
    retired_.clear();
    result_.session.reset();
}

void SessionWorker::set_settings(const FilterSettings& settings) {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        settings_ = settings;
        // Raised under the lock that covers the settings, so run() copies a matching pair.
        generation_.fetch_add(1, std::memory_order_acq_rel);
    }
    wake_.notify_one();
}

void SessionWorker::request(const FrameShape& shape) {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        requested_ = true;
        requested_shape_ = shape;
    }
    wake_.notify_one();
}

bool SessionWorker::take_result(SessionResult* result) {
    // The flag is checked before locking, so a frame with nothing waiting costs one atomic load.
    if (!has_result_.load(std::memory_order_acquire)) return false;
    std::lock_guard<std::mutex> lock(mutex_);
    *result = std::move(result_);
    result_ = SessionResult();
    has_result_.store(false, std::memory_order_release);
    return true;
}

void SessionWorker::retire(std::unique_ptr<AvatarSession> session) {
    if (!session) return;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        retired_.push_back(std::move(session));
    }
    wake_.notify_one();
}

void SessionWorker::run() {
    std::unique_lock<std::mutex> lock(mutex_);
    for (;;) {
        wake_.wait(lock, [this] { return stop_ || requested_ || !retired_.empty(); });
        // Tested first, so a stop drops a pending request.
        if (stop_) return;
        if (!retired_.empty()) {
            // Swapped out so that the sessions close unlocked and retire() need not wait for them.
            std::vector<std::unique_ptr<AvatarSession>> closing;
            closing.swap(retired_);
            lock.unlock();
            closing.clear();
            lock.lock();
            continue;
        }
        const FrameShape shape = requested_shape_;
        const FilterSettings settings = settings_;
        const uint64_t generation = generation_.load(std::memory_order_acquire);
        // Cleared before the unlock, so a request arriving during the make stays set for the next
        // round.
        requested_ = false;
        lock.unlock();

        SessionResult made;
        made.shape = shape;
        made.generation = generation;
        if (settings.has_avatar()) {
            made.session = AvatarSession::make(entry_library_, settings, shape, &made.reason);
        }
        // If generation 4 was copied and set_settings has since made it 5, this session is
        // dropped. A change after this check still shows in the result's generation.
        if (generation != generation_.load(std::memory_order_acquire)) {
            // The settings changed meanwhile: make it again for the new ones.
            made.session.reset();
            lock.lock();
            requested_ = true;
            continue;
        }
        // Called unlocked, so the callback may call set_settings without deadlock.
        on_result_(made.session != nullptr, made.reason);
        lock.lock();
        // A result the video thread has not taken yet is outdated by this one.
        std::unique_ptr<AvatarSession> outdated = std::move(result_.session);
        result_ = std::move(made);
        has_result_.store(true, std::memory_order_release);
        lock.unlock();
        outdated.reset();
        lock.lock();
    }
}

}  // namespace qxavatar_obs
