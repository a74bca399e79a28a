// A handle that draws in the calling process: its AvatarRenderer draws the
// avatar's layer (or, on the full-frame reference path, the whole frame)
// and the handle composites it over the caller's frame. Following a face,
// frame n is drawn with the pose tracked on the frames before it, as a
// render worker drawing ahead draws it (worker_handle.h).
#ifndef QX3D_HANDLE_INLINE_HANDLE_H
#define QX3D_HANDLE_INLINE_HANDLE_H

#include <cstdint>
#include <memory>
#include <vector>

#include "core/error_codes.h"
#include "drawing/avatar_renderer.h"
#include "handle/frame_sequence.h"
#include "handle/renderer_handle.h"
#include "qx_avatar3d.h"

namespace qx3d {

class InlineHandle final : public RendererHandle, private FrameDrawer {
public:
    // Creates the AvatarRenderer; logs the reason of any failure.
    static int32_t Create(const AvatarCreateParam& param, std::unique_ptr<RendererHandle>* out);

    int32_t LoadPendants(const char* dir, const char* file_name) override;
    int32_t Render(const uint8_t* input, uint8_t* output, int32_t format, int32_t shape0, int32_t shape1,
                   int32_t shape2) override;
    uint64_t frames_rendered() const override { return sequence_.frames(); }

private:
    explicit InlineHandle(std::unique_ptr<AvatarRenderer> renderer) : renderer_(std::move(renderer)) {}

    // FrameDrawer: the renderer draws the layer here (or, on the full-frame
    // path, the whole frame into the output).
    int32_t Prepare(const FrameShape&, uint64_t) override { return kOk; }
    int32_t Draw(const uint8_t* input, uint8_t* output, const FrameShape& shape, uint64_t frame,
                 const FollowPose& follow, DrawnFrame* drawn) override;
    void Finished(const FrameShape&, uint64_t, const FollowPose&) override {}

    std::unique_ptr<AvatarRenderer> renderer_;
    FrameSequence sequence_;
    std::vector<uint8_t> layer_;  // grown to the largest frame, never shrunk
};

}  // namespace qx3d

#endif
