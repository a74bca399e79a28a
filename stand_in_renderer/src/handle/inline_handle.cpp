/*
 * Draws the avatar in the calling process. Render passes the handle itself to the frame sequence
 * as its drawer, and Draw has the renderer fill either the output or the layer buffer.
 */
#include "handle/inline_handle.h"

#include "core/error_codes.h"

namespace qx3d {

int32_t InlineHandle::Create(const AvatarCreateParam& param, std::unique_ptr<RendererHandle>* out) {
    std::unique_ptr<AvatarRenderer> renderer;
    int32_t code = AvatarRenderer::Create(param, &renderer);
    if (code != kOk) return code;
    std::unique_ptr<InlineHandle> handle(new InlineHandle(std::move(renderer)));
    // Follow needs the renderer's config, so the renderer is created first; on failure the handle
    // is freed and out stays untouched.
    code = handle->sequence_.Follow(param, handle->renderer_->config());
    if (code != kOk) return code;
    *out = std::move(handle);
    return kOk;
}

int32_t InlineHandle::LoadPendants(const char* dir, const char* file_name) {
    return renderer_->LoadPendants(dir, file_name);
}

int32_t InlineHandle::Render(const uint8_t* input, uint8_t* output, int32_t format, int32_t shape0, int32_t shape1,
                             int32_t shape2) {
    return sequence_.Render(*this, input, output, format, shape0, shape1, shape2);
}

int32_t InlineHandle::Draw(const uint8_t* input, uint8_t* output, const FrameShape& shape, uint64_t frame,
                           const FollowPose& follow, DrawnFrame* drawn) {
    if (renderer_->full_frame_path()) {
        return renderer_->RenderFullFrame(shape, frame, follow, input, output, &drawn->region);
    }
    // Four bytes a pixel: 1920x1080 needs 8,294,400. Widening before multiplying keeps the product
    // out of int arithmetic.
    const size_t layer_bytes = static_cast<size_t>(shape.width) * static_cast<size_t>(shape.height) * 4;
    if (layer_.size() < layer_bytes) layer_.resize(layer_bytes);
    drawn->layer = layer_.data();
    return renderer_->RenderLayer(shape, frame, follow, layer_.data(), &drawn->region);
}

}  // namespace qx3d
