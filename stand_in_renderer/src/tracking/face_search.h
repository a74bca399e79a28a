// Looks for faces in the frames a few at a time: the search of a whole
// frame, from faces about a tenth of an ordinary detector's smallest up to
// the frame's size, cut into jobs (one scale of dlib's frontal face
// detector on one tile of the frame seen at that scale), and each frame
// runs its share of them: the jobs in order, packed under the least budget
// (in pixels' worth) that fits the pass into its frames, each scale cut
// into a grid of equal tiles of about that budget or less, so that the
// frames cost about the same. A pass over
// all the jobs spans several frames, so that no frame pays for a whole
// search of the full-resolution (or enlarged) frame that faces a few metres
// from the camera need. The coarse scales, for large faces, come first: a
// face that appears is found within one pass.
#ifndef QX3D_TRACKING_FACE_SEARCH_H
#define QX3D_TRACKING_FACE_SEARCH_H

#include <cstdint>
#include <memory>

#include "core/frame.h"
#include "tracking/landmark_fitter.h"

namespace qx3d {

class FaceSearch {
public:
    FaceSearch();
    ~FaceSearch();

    // Starts a pass over frames of `shape` for faces whose detector box is
    // `smallest` frame pixels wide or more, its jobs spread over `frames`
    // frames. With a `likely` width (the face followed before a cut, which
    // shows the same person at about the same size elsewhere) the scales of
    // faces about that wide come first, at 1.3 times a frame's budget.
    void Begin(const FrameShape& shape, float smallest, int frames, float likely = 0.0f);

    // Runs this frame's share of the pass (at least one job) on `pixels`;
    // true when a face was found in it: the largest this frame's jobs saw,
    // upright, in the frame's pixels. A finished pass runs nothing; frames
    // of another shape start the same search again, planned for them.
    bool Continue(const uint8_t* pixels, const FrameShape& shape, FaceBox* found);

    bool Done() const;

    // Whether the last Continue ran jobs of the likely scales, at their
    // larger budget (a frame's share that costs about a drawing already).
    bool RanLikely() const;

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

}  // namespace qx3d

#endif
