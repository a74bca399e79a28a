// What a handle is to the five exported functions: an AvatarRenderer that
// draws in the calling process, or a WorkerRenderer that has a render worker
// process of its own draw and composites its layer here. Both check the same
// arguments with the same codes and lines.
#ifndef QX3D_RENDERER_HANDLE_H
#define QX3D_RENDERER_HANDLE_H

#include <cstdint>

#include "core/frame.h"

namespace qx3d {

class RendererHandle {
public:
    virtual ~RendererHandle() = default;

    // Replaces the pendants with those of dir/file_name; an empty dir removes
    // them. On failure the pendants loaded before stay.
    virtual int32_t LoadPendants(const char* dir, const char* file_name) = 0;

    virtual int32_t Render(const uint8_t* input, uint8_t* output, int32_t format, int32_t shape0,
                           int32_t shape1, int32_t shape2) = 0;

    virtual uint64_t frames_rendered() const = 0;
};

// The checks every render call starts with (format, shape, null frames);
// logs the failure's line and returns its code, or kOk with `shape` filled.
int32_t CheckRenderCall(const uint8_t* input, const uint8_t* output, int32_t format, int32_t shape0,
                        int32_t shape1, int32_t shape2, FrameShape* shape);

// The level-4 line of a drawn frame (nothing below that level).
void LogFrameDrawn(uint64_t frame, const FrameShape& shape, const PixelRect& region);

}  // namespace qx3d

#endif
