/*
 * Turns a yes or no per frame into a weight that moves by a fixed step: the state is settled first
 * and the weight then follows the new state, so a change shows on the same frame.
 */
#include "tracking/follow_weight.h"

#include <algorithm>
#include <cmath>

namespace qx3d {

// At 30 frames a second the defaults give lround(7.5) = 8 held frames and a step of 1/15.
FollowWeight::FollowWeight(float frames_per_second, const Timing& timing)
    : confirm_frames_(std::max(1, timing.confirm_frames)),
      hold_frames_(std::max(0, static_cast<int>(std::lround(timing.hold_seconds * frames_per_second)))),
      ease_step_(1.0f / std::max(1.0f, timing.ease_seconds * frames_per_second)) {}

void FollowWeight::Step(bool face_found) {
    started_ = false;
    candidate_began_ = false;
    switch (state_) {
        case State::kNone:
        case State::kCandidate:
            if (!face_found) {
                state_ = State::kNone;
                count_ = 0;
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
                // The first lost frame counts, so with 8 held frames the ninth in a row lets go.
                count_ = 1;
            }
            break;
        case State::kHolding:
            if (face_found) {
                state_ = State::kFollowing;
                started_ = true;
            } else if (++count_ > hold_frames_) {
                state_ = State::kNone;
                count_ = 0;
            }
            break;
    }
    if (state_ == State::kFollowing) {
        weight_ = std::min(1.0f, weight_ + ease_step_);
    } else if (state_ != State::kHolding) {
        // A candidate still eases down, and once confirmed rises from what is left.
        weight_ = std::max(0.0f, weight_ - ease_step_);
    }
}

}  // namespace qx3d
