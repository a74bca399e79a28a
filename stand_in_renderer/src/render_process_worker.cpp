// Builds with a render worker: a handle draws in a worker process of its own
// unless QX3D_RENDER_PROCESS=inline, the full-frame reference path is asked
// for, or the worker program is not beside the library.
#include <cstring>

#include "avatar_renderer.h"
#include "core/create_options.h"
#include "core/error_codes.h"
#include "core/logger.h"
#include "render_process.h"
#include "worker/posix_channel.h"
#include "worker/worker_renderer.h"

namespace qx3d {

int32_t CreateRendererHandle(const AvatarCreateParam& param, std::unique_ptr<RendererHandle>* out) {
    static const char kWhere[] = "create_handle";
    const char* mode = EnvironmentValue("QX3D_RENDER_PROCESS");
    const bool in_process = (mode != nullptr && std::strcmp(mode, "inline") == 0) ||
                            (param.option_u64 & kOptionFullFramePath) != 0;
    if (mode != nullptr && std::strcmp(mode, "inline") != 0 && std::strcmp(mode, "worker") != 0) {
        Log(kLogWarning, kWhere, "QX3D_RENDER_PROCESS is neither 'worker' nor 'inline'; a worker draws");
    }
    if (!in_process) {
        static const std::string program = WorkerProgramBesideLibrary("qx3d_render_worker");
        if (!program.empty()) return WorkerRenderer::Create(program, param, out);
        Log(kLogInfo, kWhere, "no render worker beside the library; drawing in this process");
    }
    std::unique_ptr<AvatarRenderer> renderer;
    const int32_t code = AvatarRenderer::Create(param, &renderer);
    if (code == kOk) *out = std::move(renderer);
    return code;
}

}  // namespace qx3d
