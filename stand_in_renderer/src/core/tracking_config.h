// config.ini's [tracking]: whether the avatar follows the person in the
// frame, and how. The default, follow = none, leaves every other setting
// unused and draws exactly as without the section.
#ifndef QX3D_CORE_TRACKING_CONFIG_H
#define QX3D_CORE_TRACKING_CONFIG_H

#include <string>

namespace qx3d {

enum class FollowMode { kNone, kFace };
enum class TrackingShow { kNone, kLandmarks };
enum class FaceChoice { kLargest };

// Debian's libdlib-data ships the 68-point face landmark model here.
constexpr const char kDefaultLandmarkModel[] = "/usr/share/dlib/shape_predictor_68_face_landmarks.dat";

struct TrackingConfig {
    FollowMode follow = FollowMode::kNone;      // follow = none | face
    std::string model = kDefaultLandmarkModel;  // model = FILE
    // smoothing = MIN_CUTOFF BETA: the one-euro filter's cutoff frequency
    // (Hz) of a still face and how fast it rises with speed (Hz more per
    // unit a second, positions and size counted in face widths, angles in
    // radians, the expressions in their 0..1). The defaults, measured on a
    // photograph's face shaken by a pixel: a still face's jitter a quarter
    // of the unsmoothed one's, a quick turn (30 degrees and a face width in
    // 0.2 s) followed within about 4 degrees and settled a frame after.
    float min_cutoff = 0.7f;
    float beta = 4.0f;
    FaceChoice face = FaceChoice::kLargest;   // face = largest
    TrackingShow show = TrackingShow::kNone;  // show = none | landmarks
    // head_scale: the avatar's head width as a multiple of the face's width.
    float head_scale = 1.0f;
};

}  // namespace qx3d

#endif
