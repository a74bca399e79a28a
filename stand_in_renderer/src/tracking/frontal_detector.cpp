/*
 * Rebuilds dlib's frontal face detector around a scanner with a capped number of pyramid levels,
 * keeping its weights and overlap tester.
 */
#include "tracking/frontal_detector.h"

#include <vector>

namespace qx3d {

dlib::frontal_face_detector FrontalDetectorOfScales(unsigned long scales) {
    static const dlib::frontal_face_detector full = dlib::get_frontal_face_detector();
    dlib::frontal_face_detector::image_scanner_type scanner;
    // The weights taken below only fit a scanner with these settings.
    scanner.copy_configuration(full.get_scanner());
    scanner.set_max_pyramid_levels(scales);
    std::vector<dlib::frontal_face_detector::feature_vector_type> weights;
    for (unsigned long i = 0; i < full.num_detectors(); ++i) weights.push_back(full.get_w(i));
    return dlib::frontal_face_detector(scanner, full.get_overlap_tester(), weights);
}

}  // namespace qx3d
