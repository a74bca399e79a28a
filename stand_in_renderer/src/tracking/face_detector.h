// Finds faces in a whole frame: dlib's frontal face detector (HOG features,
// sliding windows) on a reduced grey copy of the frame, the copy's buffer
// kept between calls. Costly next to a landmark fit, so the tracker runs it
// only now and then; to tell whether a followed face is still there it runs
// on a small cut-out around the face instead.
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

    // The largest face of the frame as a box (upright) in the frame's pixels;
    // false when there is none.
    bool FindLargest(const uint8_t* pixels, const FrameShape& shape, FaceBox* box);

    // Whether the detector sees a face in `box` (a landmark fit's box, which
    // may be turned): the box's surroundings cut out upright into a small
    // image of a fixed size, and the detector run on that at the face's
    // scale: about a twentieth of a whole frame's search. Beyond the
    // frame's edges the cut-out mirrors the frame, so that a face up to half
    // outside is still seen.
    bool ConfirmAt(const uint8_t* pixels, const FrameShape& shape, const FaceBox& box);

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

}  // namespace qx3d

#endif
