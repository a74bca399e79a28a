// Where a new handle draws. With a render worker built (Linux, drawing
// build), each handle gets a worker process of its own, so that handles on
// different threads do not queue behind one software rasteriser and a
// crashing driver cannot take the host down; QX3D_RENDER_PROCESS=inline in
// the environment (or the full-frame reference path) draws in the calling
// process instead.
#ifndef QX3D_HANDLE_HANDLE_FACTORY_H
#define QX3D_HANDLE_HANDLE_FACTORY_H

#include <cstdint>
#include <memory>

#include "handle/renderer_handle.h"
#include "qx_avatar3d.h"

namespace qx3d {

// Creates a handle the way the environment asks; logs the reason of any
// failure. `*out` is set only on success.
int32_t CreateRendererHandle(const AvatarCreateParam& param, std::unique_ptr<RendererHandle>* out);

}  // namespace qx3d

#endif
