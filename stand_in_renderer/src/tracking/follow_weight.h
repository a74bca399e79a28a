// How much the avatar follows the face, frame by frame: nothing without a
// face; a new face must be seen on a few frames running before the weight
// rises, then it eases from 0 to 1; a face lost is held for a moment with
// the weight kept, then the weight eases back to 0. A face seen while the
// weight is still above 0 (the face followed a moment ago, back or moved
// on a cut) is followed again at once, its weight back to 1 within the
// return time. Pure: counted in frames.
#ifndef QX3D_TRACKING_FOLLOW_WEIGHT_H
#define QX3D_TRACKING_FOLLOW_WEIGHT_H

namespace qx3d {

class FollowWeight {
public:
    // Timings in seconds, turned into frames at `frames_per_second`.
    struct Timing {
        int confirm_frames = 3;        // frames a new face must hold
        float hold_seconds = 0.25f;    // a lost face's pose held
        float ease_seconds = 0.5f;     // 0 to 1 or back
        float return_seconds = 0.12f;  // a face followed again: back to 1
    };
    FollowWeight(float frames_per_second, const Timing& timing);

    // The next frame: whether a face was found on it.
    void Step(bool face_found);

    float weight() const { return weight_; }
    // The face is being followed (seen, confirmed): the pose is live.
    bool following() const { return state_ == State::kFollowing; }
    // This frame made a face followed (after the confirming frames, or on
    // coming back while the weight was above 0).
    bool started() const { return started_; }
    // This frame's face is new and not yet confirmed: the first of the
    // confirming frames.
    bool candidate_began() const { return candidate_began_; }
    // This frame's face is one seen again while the weight was above 0,
    // followed without confirming frames.
    bool returned() const { return returned_; }
    // This frame ended the hold of a face lost: it is no longer followed.
    bool ended() const { return ended_; }

private:
    enum class State { kNone, kCandidate, kFollowing, kHolding };

    State state_ = State::kNone;
    int confirm_frames_;
    int hold_frames_;
    float ease_step_;
    float return_step_;
    bool returning_ = false;  // rising at the return step
    int count_ = 0;
    float weight_ = 0.0f;
    bool started_ = false;
    bool candidate_began_ = false;
    bool returned_ = false;
    bool ended_ = false;
};

}  // namespace qx3d

#endif
