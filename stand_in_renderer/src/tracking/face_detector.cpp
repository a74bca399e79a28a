#include "tracking/face_detector.h"

#include <dlib/image_processing/frontal_face_detector.h>

#include <algorithm>
#include <cmath>
#include <vector>

namespace qx3d {
namespace {

// The reduced copy's longer side: the detector finds faces of 80 pixels and
// more, so faces of an eighth of the frame's longer side and more (a face
// at arm's length from a camera is larger).
constexpr int kReducedSide = 640;
// Frames too small to hold a face the detector can find.
constexpr int kSmallestFrameSide = 40;
// The detector's score a face must reach: its own threshold (0) lets
// through round, face-like things (a badge, a clock) now and then.
constexpr double kLeastConfidence = 0.3;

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

// dlib's frontal detector, decoded once per process; each search copies
// it (its weights; the copy's feature pyramid starts empty).
const dlib::frontal_face_detector& FrontalDetector() {
    static const dlib::frontal_face_detector detector = dlib::get_frontal_face_detector();
    return detector;
}

// The frontal detector with its search limited to the cut-out's scales.
dlib::frontal_face_detector CutDetector() {
    const dlib::frontal_face_detector& full = FrontalDetector();
    dlib::frontal_face_detector::image_scanner_type scanner;
    scanner.copy_configuration(full.get_scanner());
    scanner.set_max_pyramid_levels(kCutScales);
    std::vector<dlib::frontal_face_detector::feature_vector_type> weights;
    for (unsigned long i = 0; i < full.num_detectors(); ++i) weights.push_back(full.get_w(i));
    return dlib::frontal_face_detector(scanner, full.get_overlap_tester(), weights);
}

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
    dlib::frontal_face_detector cut_detector = CutDetector();
    dlib::array2d<unsigned char> cut;
    dlib::array2d<unsigned char> reduced;
    std::vector<dlib::rect_detection> found;
};

FaceDetector::FaceDetector() : impl_(new Impl) {}
FaceDetector::~FaceDetector() = default;

bool FaceDetector::FindLargest(const uint8_t* pixels, const FrameShape& shape, FaceBox* box) {
    if (shape.width < kSmallestFrameSide || shape.height < kSmallestFrameSide) return false;
    const int longer = std::max(shape.width, shape.height);
    // Whole source pixels per reduced pixel, so that each reduced pixel is
    // the mean of a block of the frame.
    const int step = (longer + kReducedSide - 1) / kReducedSide;
    const int width = shape.width / step, height = shape.height / step;
    auto& reduced = impl_->reduced;
    if (reduced.nc() != width || reduced.nr() != height) reduced.set_size(height, width);
    const size_t channels = static_cast<size_t>(shape.channels);
    const size_t row_bytes = static_cast<size_t>(shape.width) * channels;
    const unsigned block = static_cast<unsigned>(step * step * 3);
    for (int y = 0; y < height; ++y) {
        unsigned char* out = &reduced[y][0];
        for (int x = 0; x < width; ++x) {
            unsigned sum = 0;
            for (int dy = 0; dy < step; ++dy) {
                const uint8_t* p = pixels + static_cast<size_t>(y * step + dy) * row_bytes +
                                   static_cast<size_t>(x * step) * channels;
                for (int dx = 0; dx < step; ++dx, p += channels) sum += p[0] + p[1] + p[2];
            }
            out[x] = static_cast<unsigned char>(sum / block);
        }
    }
    {
        // A detector of its own for this search: its feature pyramid (about
        // 2 MB for a 640x360 copy) goes with it, not kept between searches.
        dlib::frontal_face_detector detector(FrontalDetector());
        detector(reduced, impl_->found);
    }
    const dlib::rectangle* largest = nullptr;
    for (const auto& d : impl_->found) {
        if (d.detection_confidence < kLeastConfidence) continue;
        if (largest == nullptr || d.rect.area() > largest->area()) largest = &d.rect;
    }
    if (largest == nullptr) return false;
    // Back to the frame's pixels: a reduced pixel covers `step` of them.
    const float s = static_cast<float>(step);
    box->centre_x = (0.5f * static_cast<float>(largest->left() + largest->right()) + 0.5f) * s - 0.5f;
    box->centre_y = (0.5f * static_cast<float>(largest->top() + largest->bottom()) + 0.5f) * s - 0.5f;
    box->width = static_cast<float>(largest->right() - largest->left()) * s;
    box->height = static_cast<float>(largest->bottom() - largest->top()) * s;
    box->angle = 0.0f;
    return true;
}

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
            const uint8_t* p = pixels + (static_cast<size_t>(py) * static_cast<size_t>(shape.width) +
                                         static_cast<size_t>(px)) * channels;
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
