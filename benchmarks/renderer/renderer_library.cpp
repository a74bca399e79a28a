#include "renderer_library.h"

#include "test_platform.h"

namespace qx3d_bench {
namespace {

template <typename Function>
bool Bind(const qx_test::DynamicLibrary& library, const char* name, Function* function, std::string* error) {
    *function = reinterpret_cast<Function>(library.Symbol(name));
    if (*function == nullptr) *error = std::string("no ") + name + " in the renderer library";
    return *function != nullptr;
}

}  // namespace

bool RendererLibrary::Open(const std::string& path, std::string* error) {
    // One renderer per child, loaded until the process ends: its handles'
    // threads and the display it opened may outlive the last call.
    static qx_test::DynamicLibrary library;
    if (!library.Open(path)) {
        *error = "cannot load " + path + ": " + library.error();
        return false;
    }
    return Bind(library, "qx_avatar3d_create_handle", &create_handle, error) &&
           Bind(library, "qx_avatar3d_load_asset", &load_asset, error) &&
           Bind(library, "qx_avatar3d_render", &render, error) &&
           Bind(library, "qx_avatar3d_destroy_handle", &destroy_handle, error) &&
           Bind(library, "qx_avatar3d_set_log_callback", &set_log_callback, error);
}

}  // namespace qx3d_bench
