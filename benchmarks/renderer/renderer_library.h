// One renderer library opened by path (dlopen) and its five functions: a
// child of bench_server_scale loads the build it is told to, so that one run
// can put two builds with the same SONAME side by side in two processes.
#ifndef QX3D_BENCH_RENDERER_LIBRARY_H
#define QX3D_BENCH_RENDERER_LIBRARY_H

#include <string>

#include "qx_avatar3d.h"

namespace qx3d_bench {

struct RendererLibrary {
    decltype(&qx_avatar3d_create_handle) create_handle = nullptr;
    decltype(&qx_avatar3d_load_asset) load_asset = nullptr;
    decltype(&qx_avatar3d_render) render = nullptr;
    decltype(&qx_avatar3d_destroy_handle) destroy_handle = nullptr;
    decltype(&qx_avatar3d_set_log_callback) set_log_callback = nullptr;

    // Opens `path` and binds the five functions; false with *error set when
    // the library or one of them is missing. The library stays loaded; one
    // library per process.
    bool Open(const std::string& path, std::string* error);
};

}  // namespace qx3d_bench

#endif
