// Tells whether a followed face is still there: dlib's frontal face
// detector (HOG features, sliding windows) on a small cut-out around the
// face, at the face's scale only. The search of whole frames is
// face_search.h's.
#ifndef QX3D_TRACKING_FACE_DETECTOR_H
#define QX3D_TRACKING_FACE_DETECTOR_H

#include <cstdint>
#include <memory>

#include "core/frame.h"
#include "tracking/landmark_fitter.h"

namespace qx3d {

class FaceDetector {
public:
    FaceDetector();
    ~FaceDetector();

    // Whether the detector sees a face in `box` (a landmark fit's box, which
    // may be turned): the box's surroundings cut out upright into a small
    // image of a fixed size, and the detector run on that at the face's
    // scale. Beyond the frame's edges the cut-out mirrors the frame, so that
    // a face up to half outside is still seen.
    bool ConfirmAt(const uint8_t* pixels, const FrameShape& shape, const FaceBox& box);

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

}  // namespace qx3d

#endif
