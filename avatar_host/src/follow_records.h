// How many frames of a run had a face followed, from the renderer's own
// lines (they reach the host as "qx_avatar:<name>|INFO|..." records): its
// handle says when it follows the face in the frames, and its tracker when
// a face is found, lost and found again. For the run's summary line.
#pragma once

#include <atomic>
#include <cstdint>
#include <string>

class FollowRecords {
public:
    // A record of the library, whatever the level shown.
    void add(const char* record);
    // One more frame went through the library.
    void frame_done();
    void clear();
    // "; a face followed on N of M frames", "; no face followed" while
    // following was on, "" when no handle followed the face.
    std::string summary(int64_t frames) const;

private:
    std::atomic<bool> enabled_{false};
    std::atomic<bool> following_{false};
    std::atomic<int64_t> followed_frames_{0};
};
