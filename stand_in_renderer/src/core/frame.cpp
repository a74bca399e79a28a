/*
 * Checks a frame's format and shape words and fills a FrameShape from them. The first check that
 * fails decides the code and the reason, and the shape is written only after all have passed.
 */
#include "frame.h"

#include <limits>

#include "error_codes.h"

namespace qx3d {

int32_t CheckFrame(int32_t format, int32_t shape0, int32_t shape1, int32_t shape2, FrameShape* shape,
                   const char** reason) {
    if (format != kFrameFormatInterleaved8) {
        *reason = "format is not 7 (8-bit interleaved)";
        return kErrFrameFormat;
    }
    // Has to precede the casts to uint64_t below, where a negative word would become a huge
    // factor.
    if (shape0 <= 0 || shape1 <= 0 || shape2 <= 0) {
        *reason = "shape words must be positive";
        return kErrFrameShape;
    }
    if (shape2 != 3 && shape2 != 4) {
        *reason = "channel count must be 3 or 4";
        return kErrFrameShape;
    }
    // A side of exactly 8192 passes.
    if (shape0 > kMaxFrameSide || shape1 > kMaxFrameSide) {
        *reason = "height or width exceeds 8192";
        return kErrFrameShape;
    }
    // With both sides at most 8192 and 4 channels the product fits easily in
    // 64 bits; the check still guards a 32-bit size_t.
    const uint64_t bytes =
        static_cast<uint64_t>(shape0) * static_cast<uint64_t>(shape1) * static_cast<uint64_t>(shape2);
    if (bytes > std::numeric_limits<size_t>::max()) {
        *reason = "frame size overflows";
        return kErrFrameShape;
    }
    shape->height = shape0;
    shape->width = shape1;
    shape->channels = shape2;
    return kOk;
}

}  // namespace qx3d
