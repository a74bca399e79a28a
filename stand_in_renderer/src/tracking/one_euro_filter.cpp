#include "tracking/one_euro_filter.h"

#include <cmath>

namespace qx3d {

OneEuroFilter::OneEuroFilter(float min_cutoff, float beta, float derivative_cutoff, float rate)
    : min_cutoff_(min_cutoff), beta_(beta), derivative_cutoff_(derivative_cutoff), rate_(rate) {}

// The smoothing factor of a first-order low pass at `cutoff` Hz sampled at
// the filter's rate: 1 / (1 + tau * rate), tau = 1 / (2 pi cutoff).
float OneEuroFilter::Alpha(float cutoff) const {
    const float tau = 1.0f / (2.0f * 3.14159265358979f * cutoff);
    return 1.0f / (1.0f + tau * rate_);
}

float OneEuroFilter::Filter(float value) {
    if (!started_) {
        started_ = true;
        value_ = value;
        speed_ = 0.0f;
        return value_;
    }
    const float raw_speed = (value - value_) * rate_;
    const float speed_alpha = Alpha(derivative_cutoff_);
    speed_ += speed_alpha * (raw_speed - speed_);
    const float alpha = Alpha(min_cutoff_ + beta_ * std::fabs(speed_));
    value_ += alpha * (value - value_);
    return value_;
}

}  // namespace qx3d
