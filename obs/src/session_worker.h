// The filter's worker thread: makes avatar sessions (loading an avatar takes
// hundreds of milliseconds) and closes the ones the video thread is done
// with, so that OBS's video thread never waits for the renderer to start or
// stop. The video thread asks for a session of a frame shape and picks the
// result up on a later frame; neither call waits for the worker.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "avatar_session.h"
#include "filter_settings.h"
#include "frame_shape.h"

namespace qxavatar_obs {

// What the worker made for a request: a session, or none with the reason
// ("" when no avatar is chosen).
struct SessionResult {
    std::unique_ptr<AvatarSession> session;
    FrameShape shape;
    uint64_t generation = 0;
    std::string reason;
};

class SessionWorker {
public:
    // on_result runs on the worker thread before each result can be taken:
    // whether the avatar draws, else why not ("" when none is chosen). The
    // filter shows it in its properties.
    SessionWorker(std::string entry_library,
                  std::function<void(bool drawing, const std::string& reason)> on_result);
    ~SessionWorker();
    SessionWorker(const SessionWorker&) = delete;
    SessionWorker& operator=(const SessionWorker&) = delete;

    // Any thread: new settings; sessions made for older ones are outdated.
    void set_settings(const FilterSettings& settings);
    // The number of set_settings calls: a session is current while its
    // generation is this one. Does not lock.
    uint64_t generation() const { return generation_.load(std::memory_order_acquire); }

    // Video thread: asks for a session of shape for the current settings
    // (a later request replaces one not yet begun).
    void request(const FrameShape& shape);
    // Video thread: the newest result, if one is waiting. Does not lock
    // (nor allocate) when none is.
    bool take_result(SessionResult* result);
    // Video thread: a session it no longer uses, to be closed on the worker.
    void retire(std::unique_ptr<AvatarSession> session);

private:
    void run();

    const std::string entry_library_;
    const std::function<void(bool drawing, const std::string& reason)> on_result_;

    std::mutex mutex_;
    std::condition_variable wake_;
    bool stop_ = false;
    FilterSettings settings_;
    std::atomic<uint64_t> generation_{0};
    bool requested_ = false;
    FrameShape requested_shape_;
    std::atomic<bool> has_result_{false};
    SessionResult result_;
    std::vector<std::unique_ptr<AvatarSession>> retired_;
    std::thread thread_;
};

}  // namespace qxavatar_obs
