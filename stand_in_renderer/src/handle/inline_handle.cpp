/*
 * Draws a handle's frames in the calling process. Create builds the renderer first, because the
 * tracker is set up from the configuration it has read. Render then checks the call, tracks the
 * face, draws and composites, and only at the end moves the pose and frame number on.
 */
#include "handle/inline_handle.h"

#include "core/error_codes.h"
#include "handle/follow_tracker.h"
#include "handle/render_call.h"

namespace qx3d {

int32_t InlineHandle::Create(const AvatarCreateParam& param, std::unique_ptr<RendererHandle>* out) {
    std::unique_ptr<AvatarRenderer> renderer;
    int32_t code = AvatarRenderer::Create(param, &renderer);
    if (code != kOk) return code;
    std::unique_ptr<FaceTracker> tracker;
    code = CreateFollowTracker(param, renderer->config(), &tracker);
    if (code != kOk) return code;
    std::unique_ptr<InlineHandle> handle(new InlineHandle(std::move(renderer)));
    // The renderer has been moved into the handle by now, so its configuration is reached through
    // the handle.
    handle->show_landmarks_ = handle->renderer_->config().tracking.show == TrackingShow::kLandmarks;
    handle->tracker_ = std::move(tracker);
    *out = std::move(handle);
    return kOk;
}

int32_t InlineHandle::LoadPendants(const char* dir, const char* file_name) {
    return renderer_->LoadPendants(dir, file_name);
}

int32_t InlineHandle::Render(const uint8_t* input, uint8_t* output, int32_t format, int32_t shape0,
                             int32_t shape1, int32_t shape2) {
    FrameShape shape;
    const int32_t check = CheckRenderCall(input, output, format, shape0, shape1, shape2, &shape);
    if (check != kOk) return check;

    // The input is looked at before anything is drawn: it may be the output.
    FollowPose tracked = follow_;
    // The new pose goes into a local copy while the drawing below still uses follow_, so it first
    // shows in the next frame.
    if (tracker_ != nullptr) tracker_->Track(input, shape, &tracked);

    PixelRect region;
    if (renderer_->full_frame_path()) {
        const int32_t code = renderer_->RenderFullFrame(shape, frames_, follow_, input, output, &region);
        if (code != kOk) return code;
    } else {
        // Four bytes per pixel whatever the frame's channel count: 1280x720 needs 3,686,400.
        const size_t layer_bytes = static_cast<size_t>(shape.width) * static_cast<size_t>(shape.height) * 4;
        if (layer_.size() < layer_bytes) layer_.resize(layer_bytes);
        const int32_t code = renderer_->RenderLayer(shape, frames_, follow_, layer_.data(), &region);
        if (code != kOk) return code;
        ComposeFrame(input, output, shape, layer_.data(), region);
    }
    if (tracker_ != nullptr && show_landmarks_) tracker_->DrawOverlay(output, shape);
    // A failed draw returns before this point, so follow_ and frames_ stay and the next call draws
    // the same frame number.
    follow_ = tracked;
    LogFrameDrawn(frames_, shape, region);
    ++frames_;
    return kOk;
}

}  // namespace qx3d
