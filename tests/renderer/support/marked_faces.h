// Real photographs with their faces marked, for the face tracking suites:
// the pictures of dlib's examples (Debian's libdlib19.1 ships them with its
// documentation) and the 68 points per face that their landmark files list
// (made for training and testing landmark models; the files say that dlib's
// 68-point model placed them). The points are a truth for where a face is,
// how large and how it is turned that the frames' tracking never saw.
#ifndef QX3D_TEST_MARKED_FACES_H
#define QX3D_TEST_MARKED_FACES_H

#include <array>
#include <string>
#include <vector>

#include "png_io.h"

namespace qx3d_test {

struct MarkedPoint {
    float x = 0.0f;
    float y = 0.0f;
};

// One face: its 68 points as the 68-point model numbers them.
struct MarkedFace {
    std::array<MarkedPoint, 68> points;
    // The centre between the eyes and the mouth (the tracker's face centre)
    // and the face's width from the jaw's first to its last point.
    MarkedPoint Centre() const;
    float Width() const;
    // The distance between the eyes' centres.
    float EyeDistance() const;
};

struct MarkedPhoto {
    std::string file;  // the picture's name in the examples' folder
    Image image;       // RGB
    std::vector<MarkedFace> faces;
};

// The folder of dlib's examples' faces; "" when libdlib19.1's
// documentation is not installed.
std::string MarkedFacesDir();

// The photograph `file` of the landmark file `xml` ("training" or
// "testing"), with its faces; false when either is missing or unreadable.
bool LoadMarkedPhoto(const std::string& xml, const std::string& file, MarkedPhoto* photo);

// The part of `photo` around its face `face`, `margin` face widths on every
// side (cut at the picture's edges), with the face's points moved with it:
// a picture of one face, for frames of one person.
MarkedPhoto CutAroundFace(const MarkedPhoto& photo, size_t face, float margin);

}  // namespace qx3d_test

#endif
