// Frames made from Debian's sample photographs (python3-skimage), for the
// face tracking suites: a photograph pasted into a frame moved, zoomed and
// turned by known amounts, so that where its face lands is known.
#ifndef QX3D_TEST_PHOTO_FRAMES_H
#define QX3D_TEST_PHOTO_FRAMES_H

#include <cstdint>
#include <string>
#include <vector>

#include "png_io.h"

namespace qx3d_test {

// The path of one of python3-skimage's photographs ("astronaut.png",
// "coffee.png", ...); "" when the package is not installed.
std::string SkimagePhoto(const std::string& name);

// Where the photograph goes: its centre at (centre_x, centre_y) in frame
// pixels, scaled by `scale`, turned by `roll_degrees` (counter-clockwise as
// seen, about its centre).
struct PhotoPlacement {
    float centre_x = 0.0f;
    float centre_y = 0.0f;
    float scale = 1.0f;
    float roll_degrees = 0.0f;
};

// A width x height x channels frame (alpha 255) of a dim, flat backdrop with
// the photograph placed on it (bilinear).
std::vector<uint8_t> PhotoFrame(const Image& photo, const PhotoPlacement& at, int width, int height, int channels);

// Where the photograph's pixel (x, y) lands in the frame.
void PhotoPointInFrame(const Image& photo, const PhotoPlacement& at, float x, float y, float* frame_x, float* frame_y);

// The astronaut's face in astronaut.png, measured by hand on the picture:
// her eyes' centres at (204, 103) and (247, 105), her mouth's centre at
// (223, 140), her face (ear to ear at the eyes' height) 93 pixels wide. The
// centre between the eyes and the mouth, and the face's tilt in degrees
// (counter-clockwise positive: slightly clockwise here).
constexpr float kAstronautFaceX = 224.25f;
constexpr float kAstronautFaceY = 122.0f;
constexpr float kAstronautFaceWidth = 93.0f;
constexpr float kAstronautRoll = -2.66f;

}  // namespace qx3d_test

#endif
