/*
 * Turns a found-or-missing answer per frame into a weight between 0 and 1. Each Step updates the
 * state first and then moves the weight by the new state, so it must run once per frame. The event
 * flags describe that one call and are cleared by the next.
 */
#include "tracking/follow_weight.h"

#include <algorithm>
#include <cmath>

namespace qx3d {

// The inner floors of one frame avoid division by zero and keep each step at most 1.
FollowWeight::FollowWeight(float frames_per_second, const Timing& timing)
    : confirm_frames_(std::max(1, timing.confirm_frames)),
      hold_frames_(std::max(0, static_cast<int>(std::lround(timing.hold_seconds * frames_per_second)))),
      ease_step_(1.0f / std::max(1.0f, timing.ease_seconds * frames_per_second)),
      return_step_(std::max(ease_step_, 1.0f / std::max(1.0f, std::round(timing.return_seconds * frames_per_second)))) {
}

void FollowWeight::Step(bool face_found) {
    started_ = false;
    candidate_began_ = false;
    returned_ = false;
    ended_ = false;
    switch (state_) {
        case State::kNone:
        case State::kCandidate:
            if (!face_found) {
                state_ = State::kNone;
                count_ = 0;
            } else if (weight_ > 0.0f) {
                // Weight left over from easing off lets a face rejoin without the confirming
                // frames.
                state_ = State::kFollowing;
                started_ = returned_ = true;
            } else {
                if (state_ == State::kNone) candidate_began_ = true;
                state_ = State::kCandidate;
                if (++count_ >= confirm_frames_) {
                    state_ = State::kFollowing;
                    started_ = true;
                }
            }
            break;
        case State::kFollowing:
            if (!face_found) {
                state_ = State::kHolding;
                // The first miss counts as one: with hold_frames_ 3, the fourth miss in a row ends
                // the hold.
                count_ = 1;
            }
            break;
        case State::kHolding:
            if (face_found) {
                state_ = State::kFollowing;
                started_ = returned_ = true;
            } else if (++count_ > hold_frames_) {
                state_ = State::kNone;
                count_ = 0;
                ended_ = true;
            }
            break;
    }
    // Stays set through a hold, so an interrupted return resumes at the quicker step.
    if (returned_) returning_ = true;
    if (state_ == State::kFollowing) {
        weight_ = std::min(1.0f, weight_ + (returning_ ? return_step_ : ease_step_));
        if (weight_ >= 1.0f) returning_ = false;
    } else if (state_ != State::kHolding) {
        returning_ = false;
        weight_ = std::max(0.0f, weight_ - ease_step_);
    }
}

}  // namespace qx3d
