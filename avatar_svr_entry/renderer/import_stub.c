/* Link-time stand-in for the renderer library on Linux, the counterpart of
 * the import library that QX3DAvatar.def gives on Windows. It only carries
 * the SONAME libQX3DAvatar.so and the five symbol names, so the entry library
 * links without any renderer build; at run time the loader binds whichever
 * libQX3DAvatar.so it finds. It is never installed or loaded. */
#define QX3D_BUILDING_RENDERER 1
#include "qx_avatar3d.h"

int32_t qx_avatar3d_create_handle(void** handle, const AvatarCreateParam* param) {
    (void)handle;
    (void)param;
    return -1;
}
int32_t qx_avatar3d_load_asset(void* handle, const char* dir, const char* file_name) {
    (void)handle;
    (void)dir;
    (void)file_name;
    return -1;
}
int32_t qx_avatar3d_render(void* handle, const uint8_t* input, uint8_t* output, int32_t format,
                           int32_t shape0, int32_t shape1, int32_t shape2) {
    (void)handle;
    (void)input;
    (void)output;
    (void)format;
    (void)shape0;
    (void)shape1;
    (void)shape2;
    return -1;
}
int32_t qx_avatar3d_destroy_handle(void* handle) {
    (void)handle;
    return -1;
}
int32_t qx_avatar3d_set_log_callback(qx_avatar3d_log_callback callback, int32_t level) {
    (void)callback;
    (void)level;
    return -1;
}
