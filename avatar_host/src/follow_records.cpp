/*
 * Follows the state of face tracking through the renderer's log lines and counts the frames that
 * pass while a face is held. add() switches the state, frame_done() samples it once per frame, and
 * summary() words the result. The fields are atomics, so records may arrive on another thread than
 * the frames.
 */
#include "follow_records.h"

#include <cstring>

#include "failure_records.h"
#include "wording.h"

namespace {

// The renderer's lines, after "qx_avatar:<name>".
constexpr char kFollowing[] = "|INFO|create_handle|following the face in the frames";
constexpr char kFound[] = "|INFO|track|a face found";
constexpr char kLost[] = "|INFO|track|the face lost";

}  // namespace

void FollowRecords::add(const char* record) {
    // This cheap search spares parsing the records that do not come from the renderer.
    if (record == nullptr || std::strstr(record, "qx_avatar:") == nullptr) return;
    const std::string message = record_message(record);
    if (message.find(kFollowing) != std::string::npos) {
        enabled_.store(true);
    } else if (message.find(kFound) != std::string::npos) {
        // A found face also proves that following is on, even if the handle's own line was not
        // seen.
        enabled_.store(true);
        following_.store(true);
    } else if (message.find(kLost) != std::string::npos) {
        following_.store(false);
    }
}

void FollowRecords::frame_done() {
    // A frame counts by the state at this moment: found before frame 10 and lost before frame 15
    // gives 5.
    if (following_.load()) followed_frames_.fetch_add(1);
}

void FollowRecords::clear() {
    enabled_.store(false);
    following_.store(false);
    followed_frames_.store(0);
}

std::string FollowRecords::summary(int64_t frames) const {
    if (!enabled_.load()) return "";
    const int64_t followed = followed_frames_.load();
    if (followed == 0) return "; no face followed";
    return "; a face followed on " + std::to_string(followed) + " of " + counted(frames, "frame");
}
