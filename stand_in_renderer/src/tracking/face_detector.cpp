#include "tracking/face_detector.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "tracking/frontal_detector.h"

namespace qx3d {
namespace {

// The cut-out of ConfirmAt: a landmark box of kCutFace pixels (the
// detector's own box of the face is about 0.88 of it, above the detector's
// smallest face) in a square of kCutSide pixels, searched at the face's
// size and the next of the detector's scales only.
constexpr int kCutSide = 160;
constexpr float kCutFace = 100.0f;
constexpr unsigned long kCutScales = 2;
constexpr float kDetectorBoxShare = 0.88f;
// A cut-out's face may score lower than a whole frame's: it is the face we
// followed a moment ago, and this only tells whether it is still there.
constexpr double kLeastConfirmConfidence = -0.2;

// A pixel index beyond the frame's edge mirrored back inside, so that a
// face partly outside the frame shows the detector its own half mirrored
// (faces are nearly symmetric) rather than a black band; still outside
// when it is further out than the frame is wide.
long Reflected(long i, int size) {
    if (i < 0) return -1 - i;
    if (i >= size) return 2L * size - 1 - i;
    return i;
}

}  // namespace

struct FaceDetector::Impl {
    // Kept: its feature pyramid is small, of one size, made once.
    dlib::frontal_face_detector cut_detector = FrontalDetectorOfScales(kCutScales);
    dlib::array2d<unsigned char> cut;
    std::vector<dlib::rect_detection> found;
};

FaceDetector::FaceDetector() : impl_(new Impl) {}
FaceDetector::~FaceDetector() = default;

bool FaceDetector::ConfirmAt(const uint8_t* pixels, const FrameShape& shape, const FaceBox& box) {
    if (!(box.width > 0.0f)) return false;
    auto& cut = impl_->cut;
    if (cut.nc() != kCutSide) cut.set_size(kCutSide, kCutSide);
    const float scale = box.width / kCutFace;
    const float c = std::cos(box.angle) * scale, s = std::sin(box.angle) * scale;
    const size_t channels = static_cast<size_t>(shape.channels);
    for (int y = 0; y < kCutSide; ++y) {
        unsigned char* out = &cut[y][0];
        const float v = static_cast<float>(y) - 0.5f * (kCutSide - 1);
        for (int x = 0; x < kCutSide; ++x) {
            const float u = static_cast<float>(x) - 0.5f * (kCutSide - 1);
            const long px = Reflected(std::lround(box.centre_x + c * u - s * v), shape.width);
            const long py = Reflected(std::lround(box.centre_y + s * u + c * v), shape.height);
            if (px < 0 || py < 0 || px >= shape.width || py >= shape.height) {
                out[x] = 0;
                continue;
            }
            const uint8_t* p =
                pixels +
                (static_cast<size_t>(py) * static_cast<size_t>(shape.width) + static_cast<size_t>(px)) * channels;
            out[x] = static_cast<unsigned char>((p[0] + p[1] + p[2]) / 3);
        }
    }
    impl_->cut_detector(cut, impl_->found, kLeastConfirmConfidence);
    const float expected = kCutFace * kDetectorBoxShare;
    for (const auto& d : impl_->found) {
        const float w = static_cast<float>(d.rect.right() - d.rect.left());
        const float dx = 0.5f * static_cast<float>(d.rect.left() + d.rect.right()) - 0.5f * (kCutSide - 1);
        const float dy = 0.5f * static_cast<float>(d.rect.top() + d.rect.bottom()) - 0.5f * (kCutSide - 1);
        if (std::hypot(dx, dy) < 0.35f * expected && w > 0.67f * expected && w < 1.5f * expected) return true;
    }
    return false;
}

}  // namespace qx3d
