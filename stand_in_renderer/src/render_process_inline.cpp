// Builds without a render worker (Windows, the non-drawing build): every
// handle draws in the calling process.
#include "avatar_renderer.h"
#include "render_process.h"

#include "core/error_codes.h"

namespace qx3d {

int32_t CreateRendererHandle(const AvatarCreateParam& param, std::unique_ptr<RendererHandle>* out) {
    std::unique_ptr<AvatarRenderer> renderer;
    const int32_t code = AvatarRenderer::Create(param, &renderer);
    if (code == kOk) *out = std::move(renderer);
    return code;
}

}  // namespace qx3d
