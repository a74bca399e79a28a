// Frames as the renderer reads them: format 7 is 8-bit interleaved pixels,
// shape0 rows (height), shape1 pixels per row (width), shape2 channels, 3 for
// RGB or 4 for RGBA; rows tightly packed, top row first.
#ifndef QX3D_CORE_FRAME_H
#define QX3D_CORE_FRAME_H

#include <cstddef>
#include <cstdint>

namespace qx3d {

constexpr int32_t kFrameFormatInterleaved8 = 7;
constexpr int32_t kMaxFrameSide = 8192;

struct FrameShape {
    int32_t height = 0;
    int32_t width = 0;
    int32_t channels = 0;
    size_t ByteCount() const {
        return static_cast<size_t>(height) * static_cast<size_t>(width) * static_cast<size_t>(channels);
    }
};

// A rectangle of pixels, top-left origin, x to the right and y down.
struct PixelRect {
    int32_t x = 0;
    int32_t y = 0;
    int32_t width = 0;
    int32_t height = 0;
    bool Empty() const { return width <= 0 || height <= 0; }
};

// Checks the format and the shape words; on failure returns the code and
// fills `reason` (a static text) for the log line.
int32_t CheckFrame(int32_t format, int32_t shape0, int32_t shape1, int32_t shape2, FrameShape* shape,
                   const char** reason);

}  // namespace qx3d

#endif
