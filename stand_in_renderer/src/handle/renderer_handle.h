// What a handle is to the five exported functions: an InlineHandle that
// draws in the calling process, or a WorkerHandle that has a render worker
// process of its own draw. Both go through the same frame sequence
// (frame_sequence.h): the same checks with the same codes and lines, the
// avatar's layer composited over the caller's frame in the calling thread.
#ifndef QX3D_HANDLE_RENDERER_HANDLE_H
#define QX3D_HANDLE_RENDERER_HANDLE_H

#include <cstdint>

namespace qx3d {

class RendererHandle {
public:
    virtual ~RendererHandle() = default;

    // Replaces the pendants with those of dir/file_name; an empty dir removes
    // them. On failure the pendants loaded before stay.
    virtual int32_t LoadPendants(const char* dir, const char* file_name) = 0;

    virtual int32_t Render(const uint8_t* input, uint8_t* output, int32_t format, int32_t shape0, int32_t shape1,
                           int32_t shape2) = 0;

    virtual uint64_t frames_rendered() const = 0;
};

}  // namespace qx3d

#endif
