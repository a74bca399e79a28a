// Builds without a render worker (Windows, the non-drawing build): every
// handle draws in the calling process.
#include "handle/handle_factory.h"
#include "handle/inline_handle.h"

namespace qx3d {

int32_t CreateRendererHandle(const AvatarCreateParam& param, std::unique_ptr<RendererHandle>* out) {
    return InlineHandle::Create(param, out);
}

}  // namespace qx3d
