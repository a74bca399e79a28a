#include "renderer_library.h"

#include <dlfcn.h>

namespace qx3d_bench {
namespace {

template <typename Function>
bool Bind(void* library, const char* name, Function* function, std::string* error) {
    *function = reinterpret_cast<Function>(dlsym(library, name));
    if (*function == nullptr) *error = std::string("no ") + name + " in the renderer library";
    return *function != nullptr;
}

}  // namespace

bool RendererLibrary::Open(const std::string& path, std::string* error) {
    void* library = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (library == nullptr) {
        const char* why = dlerror();
        *error = why != nullptr ? why : "dlopen failed: " + path;
        return false;
    }
    return Bind(library, "qx_avatar3d_create_handle", &create_handle, error) &&
           Bind(library, "qx_avatar3d_load_asset", &load_asset, error) &&
           Bind(library, "qx_avatar3d_render", &render, error) &&
           Bind(library, "qx_avatar3d_destroy_handle", &destroy_handle, error) &&
           Bind(library, "qx_avatar3d_set_log_callback", &set_log_callback, error);
}

}  // namespace qx3d_bench
