/*
 * Pastes a photograph into a flat frame, scaled, turned and moved by a given placement, and tells
 * where any of its points lands. One function maps photo to frame; the other walks over the
 * frame's pixels and applies the inverse mapping, so that no pixel is left unfilled. A change to
 * one mapping has to be made in the other.
 */
#include "photo_frames.h"

#include <algorithm>
#include <cmath>
#include <filesystem>

namespace qx3d_test {

std::string SkimagePhoto(const std::string& name) {
    const std::string path = "/usr/lib/python3/dist-packages/skimage/data/" + name;
    return std::filesystem::exists(path) ? path : std::string();
}

// With a roll of 90 degrees and a scale of 2, a point 10 pixels right of the photo's centre lands
// 20 pixels above the placement's centre.
void PhotoPointInFrame(const Image& photo, const PhotoPlacement& at, float x, float y, float* frame_x, float* frame_y) {
    const float r = at.roll_degrees * 3.14159265f / 180.0f;
    const float dx = (x - 0.5f * static_cast<float>(photo.width)) * at.scale;
    const float dy = (y - 0.5f * static_cast<float>(photo.height)) * at.scale;
    // Counter-clockwise as seen, with y down.
    *frame_x = at.centre_x + dx * std::cos(r) + dy * std::sin(r);
    *frame_y = at.centre_y - dx * std::sin(r) + dy * std::cos(r);
}

std::vector<uint8_t> PhotoFrame(const Image& photo, const PhotoPlacement& at, int width, int height, int channels) {
    std::vector<uint8_t> frame(static_cast<size_t>(width) * height * channels);
    const float r = at.roll_degrees * 3.14159265f / 180.0f;
    // Dividing by the scale here undoes it along with the turn, so the scale must not be zero.
    const float c = std::cos(r) / at.scale, s = std::sin(r) / at.scale;
    const int pc = photo.channels;
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            // The inverse of PhotoPointInFrame, then a bilinear sample.
            const float dx = static_cast<float>(x) - at.centre_x, dy = static_cast<float>(y) - at.centre_y;
            const float px = dx * c - dy * s + 0.5f * static_cast<float>(photo.width);
            const float py = dx * s + dy * c + 0.5f * static_cast<float>(photo.height);
            uint8_t* out = &frame[(static_cast<size_t>(y) * width + x) * channels];
            // Floor, not a plain cast: a cast would take -0.3 to 0 and let it pass as inside the
            // photo.
            const int x0 = static_cast<int>(std::floor(px)), y0 = static_cast<int>(std::floor(py));
            // The sample needs the right and lower neighbours too, so in a photo 100 wide
            // everything from 99 on is backdrop.
            if (x0 < 0 || y0 < 0 || x0 + 1 >= photo.width || y0 + 1 >= photo.height) {
                out[0] = 40;
                out[1] = 44;
                out[2] = 52;
            } else {
                const float fx = px - static_cast<float>(x0), fy = py - static_cast<float>(y0);
                const uint8_t* p = &photo.pixels[(static_cast<size_t>(y0) * photo.width + x0) * pc];
                const size_t row = static_cast<size_t>(photo.width) * pc;
                for (int k = 0; k < 3; ++k) {
                    const float top = p[k] + (p[pc + k] - p[k]) * fx;
                    const float bottom = p[row + k] + (p[row + pc + k] - p[row + k]) * fx;
                    out[k] = static_cast<uint8_t>(std::lround(top + (bottom - top) * fy));
                }
            }
            if (channels == 4) out[3] = 255;
        }
    }
    return frame;
}

}  // namespace qx3d_test
