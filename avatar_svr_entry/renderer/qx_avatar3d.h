/*
 * The renderer library QX3DAvatar as the entry library sees it.
 *
 * The entry library imports these five functions by name and binds them when
 * it is loaded (DT_NEEDED libQX3DAvatar.so on Linux, the import table entry
 * QX3DAvatar.dll on Windows). Whichever build of the renderer the loader finds
 * is the one used: the maker's own, the stand-in renderer of this project or
 * the recording test double.
 *
 * Contract, as the entry library relies on it:
 *  - Every function returns 0 on success and a nonzero code on failure.
 *  - A renderer handle is an opaque pointer-sized value; 0 means "none".
 *    The entry library never passes a 0 handle to any function.
 *  - qx_avatar3d_create_handle writes the new handle through its first
 *    argument only when it returns 0.
 *  - qx_avatar3d_render gets the same address as input and output: the
 *    frame is rendered in place. format is always 7.
 *  - qx_avatar3d_set_log_callback is called once per process, with level 3,
 *    before any handle is created. The callback may be called on any thread.
 *  - Calls on one handle come one at a time.
 */
#ifndef QX_AVATAR3D_H
#define QX_AVATAR3D_H

#include <stddef.h>
#include <stdint.h>

#if defined(_WIN32)
#  if defined(QX3D_BUILDING_RENDERER)
#    define QX3D_API __declspec(dllexport)
#  else
#    define QX3D_API
#  endif
#else
#  if defined(QX3D_BUILDING_RENDERER)
#    define QX3D_API __attribute__((visibility("default")))
#  else
#    define QX3D_API
#  endif
#endif

#ifdef __cplusplus
extern "C" {
#endif

/* Byte sizes of the text fields of the create block. A text holds at most
 * size - 1 characters and its terminating NUL; the rest of the field is 0. */
#define QX_AVATAR3D_DIR_FIELD_SIZE 2048
#define QX_AVATAR3D_FILE_FIELD_SIZE 128

/* The 4240-byte create-parameter block. Its layout is part of the renderer's
 * binary interface: the offsets below are checked at compile time. */
typedef struct AvatarCreateParam {
    char mesh_dir[QX_AVATAR3D_DIR_FIELD_SIZE];         /* offset    0 */
    char model_dir[QX_AVATAR3D_DIR_FIELD_SIZE];        /* offset 2048 */
    char config_file_name[QX_AVATAR3D_FILE_FIELD_SIZE]; /* offset 4096, "config.ini" */
    uint64_t option_u64;                                 /* offset 4224, the entry writes 0 */
    uint32_t option_u32;                                 /* offset 4232, the entry writes 1 */
    uint8_t padding[4];                                  /* offset 4236, always 0 */
} AvatarCreateParam;

#if defined(__cplusplus)
static_assert(sizeof(AvatarCreateParam) == 4240, "AvatarCreateParam is 4240 bytes");
static_assert(offsetof(AvatarCreateParam, mesh_dir) == 0, "mesh_dir at 0");
static_assert(offsetof(AvatarCreateParam, model_dir) == 2048, "model_dir at 2048");
static_assert(offsetof(AvatarCreateParam, config_file_name) == 4096, "config_file_name at 4096");
static_assert(offsetof(AvatarCreateParam, option_u64) == 4224, "option_u64 at 4224");
static_assert(offsetof(AvatarCreateParam, option_u32) == 4232, "option_u32 at 4232");
static_assert(offsetof(AvatarCreateParam, padding) == 4236, "padding at 4236");
#else
_Static_assert(sizeof(AvatarCreateParam) == 4240, "AvatarCreateParam is 4240 bytes");
_Static_assert(offsetof(AvatarCreateParam, mesh_dir) == 0, "mesh_dir at 0");
_Static_assert(offsetof(AvatarCreateParam, model_dir) == 2048, "model_dir at 2048");
_Static_assert(offsetof(AvatarCreateParam, config_file_name) == 4096, "config_file_name at 4096");
_Static_assert(offsetof(AvatarCreateParam, option_u64) == 4224, "option_u64 at 4224");
_Static_assert(offsetof(AvatarCreateParam, option_u32) == 4232, "option_u32 at 4232");
_Static_assert(offsetof(AvatarCreateParam, padding) == 4236, "padding at 4236");
#endif

/* One line of the renderer's own log, NUL-terminated. */
typedef void (*qx_avatar3d_log_callback)(const char* line);

/* Creates a renderer handle from the block. 0: *handle was written. */
QX3D_API int32_t qx_avatar3d_create_handle(void** handle, const AvatarCreateParam* param);

/* Loads the pendant assets described by dir/file_name ("params.json") into
 * the handle. An empty dir is passed on as an empty text. */
QX3D_API int32_t qx_avatar3d_load_asset(void* handle, const char* dir, const char* file_name);

/* Renders one frame. The entry library passes input == output and format 7. */
QX3D_API int32_t qx_avatar3d_render(void* handle, const uint8_t* input, uint8_t* output,
                                    int32_t format, int32_t shape0, int32_t shape1,
                                    int32_t shape2);

/* Releases the handle; it is not used again. The result is not read. */
QX3D_API int32_t qx_avatar3d_destroy_handle(void* handle);

/* Sets where the renderer's log lines go, and its verbosity. */
QX3D_API int32_t qx_avatar3d_set_log_callback(qx_avatar3d_log_callback callback, int32_t level);

#ifdef __cplusplus
}
#endif

#endif /* QX_AVATAR3D_H */
