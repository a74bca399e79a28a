// What every handle does the same around drawing a frame: the checks a
// render call starts with, compositing the avatar's layer over the frame
// (the one place frames are composited), and the line of a drawn frame.
#ifndef QX3D_HANDLE_RENDER_CALL_H
#define QX3D_HANDLE_RENDER_CALL_H

#include <cstdint>

#include "core/frame.h"

namespace qx3d {

// The checks every render call starts with (format, shape, null frames);
// logs the failure's line and returns its code, or kOk with `shape` filled.
int32_t CheckRenderCall(const uint8_t* input, const uint8_t* output, int32_t format, int32_t shape0, int32_t shape1,
                        int32_t shape2, FrameShape* shape);

// The frame with the avatar: input into output (when they differ), then the
// premultiplied layer over `region` composited onto it; an empty region
// leaves the input as it is.
void ComposeFrame(const uint8_t* input, uint8_t* output, const FrameShape& shape, const uint8_t* layer,
                  const PixelRect& region);

// The level-4 line of a drawn frame (nothing below that level).
void LogFrameDrawn(uint64_t frame, const FrameShape& shape, const PixelRect& region);

}  // namespace qx3d

#endif
