// Builds with a render worker: a handle draws in a worker process of its own
// unless QX3D_RENDER_PROCESS=inline, the full-frame reference path is asked
// for, or the worker program is not beside the library.
#include <cstring>

#include "channel/posix_channel.h"
#include "core/create_options.h"
#include "core/logger.h"
#include "handle/handle_factory.h"
#include "handle/inline_handle.h"
#include "handle/worker_handle.h"

namespace qx3d {

int32_t CreateRendererHandle(const AvatarCreateParam& param, std::unique_ptr<RendererHandle>* out) {
    static const char kWhere[] = "create_handle";
    const char* mode = EnvironmentValue("QX3D_RENDER_PROCESS");
    const bool in_process =
        (mode != nullptr && std::strcmp(mode, "inline") == 0) || (param.option_u64 & kOptionFullFramePath) != 0;
    if (mode != nullptr && std::strcmp(mode, "inline") != 0 && std::strcmp(mode, "worker") != 0) {
        Log(kLogWarning, kWhere, "QX3D_RENDER_PROCESS is neither 'worker' nor 'inline'; a worker draws");
    }
    if (!in_process) {
        // Looked up for every handle, not kept in a function's static: a
        // process forked while another thread was first looking it up would
        // wait for that lookup for ever in the child.
        const std::string program = WorkerProgramBesideLibrary("qx3d_render_worker");
        if (!program.empty()) return WorkerHandle::Create(program, param, out);
        Log(kLogInfo, kWhere, "no render worker beside the library; drawing in this process");
    }
    return InlineHandle::Create(param, out);
}

}  // namespace qx3d
