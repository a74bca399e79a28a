// dlib's frontal face detector with its search limited to the first few
// scales of its input, for the tracker's detectors (face_detector.h,
// face_search.h). Includes dlib: for the tracker's own sources only.
#ifndef QX3D_TRACKING_FRONTAL_DETECTOR_H
#define QX3D_TRACKING_FRONTAL_DETECTOR_H

#include <dlib/image_processing/frontal_face_detector.h>

namespace qx3d {

// A copy of the process's detector (decoded once) that scans `scales`
// scales of an image: the image itself and the next ones down.
dlib::frontal_face_detector FrontalDetectorOfScales(unsigned long scales);

}  // namespace qx3d

#endif
