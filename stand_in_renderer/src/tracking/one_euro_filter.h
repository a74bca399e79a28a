// The one-euro filter: a low-pass filter whose cutoff rises with the
// value's speed, so that a still value is steady and a fast one keeps up.
// One value per filter; pure (no clock: the step is the frame's time).
#ifndef QX3D_TRACKING_ONE_EURO_FILTER_H
#define QX3D_TRACKING_ONE_EURO_FILTER_H

namespace qx3d {

class OneEuroFilter {
public:
    // `min_cutoff` (Hz) for a still value, `beta` how much the cutoff
    // rises per unit of speed (units per second), `derivative_cutoff` (Hz)
    // for the speed itself; samples `rate` times a second.
    OneEuroFilter(float min_cutoff, float beta, float derivative_cutoff, float rate);
    OneEuroFilter() : OneEuroFilter(1.0f, 0.0f, 1.0f, 30.0f) {}

    // The filtered value of the next sample; the first sample passes as it is.
    float Filter(float value);
    // Forgets the past: the next sample passes as it is.
    void Reset() { started_ = false; }

private:
    float Alpha(float cutoff) const;

    float min_cutoff_;
    float beta_;
    float derivative_cutoff_;
    float rate_;
    bool started_ = false;
    float value_ = 0.0f;
    float speed_ = 0.0f;
};

}  // namespace qx3d

#endif
