/*
 * Defines the driver's function pointers and fills them from the same macro list, so a function
 * added there is both defined and loaded. LoadGlFunctions must succeed before the pointers are
 * called; glTexStorage2D alone is optional and has a fallback here.
 */
#include "backend/wgl/gl_functions.h"

#include <cstdint>
#include <mutex>

namespace qx3d {

#define QX3D_DEFINE_GL_FUNCTION(type, name) type name = nullptr;
QX3D_GL_FUNCTIONS(QX3D_DEFINE_GL_FUNCTION)
#undef QX3D_DEFINE_GL_FUNCTION

namespace {

PFNGLTEXSTORAGE2DPROC g_tex_storage_2d = nullptr;
std::mutex g_load_lock;
bool g_loaded = false;

// wglGetProcAddress gives null for what the driver lacks; some drivers give
// a small number (1, 2, 3) or -1 instead.
PROC DriverFunction(const char* name) {
    PROC found = wglGetProcAddress(name);
    const intptr_t value = reinterpret_cast<intptr_t>(found);
    // Compared as a signed value so that -1 falls in the rejected range.
    return value >= -1 && value <= 3 ? nullptr : found;
}

template <typename Pointer>
bool Load(Pointer* pointer, const char* name, std::string* error) {
    *pointer = reinterpret_cast<Pointer>(reinterpret_cast<void*>(DriverFunction(name)));
    if (*pointer != nullptr) return true;
    *error = std::string("the OpenGL driver lacks ") + name;
    return false;
}

}  // namespace

bool LoadGlFunctions(std::string* error) {
    std::lock_guard<std::mutex> guard(g_load_lock);
    // Set only after a full load, so a call after a failure starts again from the first name.
    if (g_loaded) return true;
#define QX3D_LOAD_GL_FUNCTION(type, name) \
    if (!Load(&name, #name, error)) return false;
    // Each expansion returns from this function at the first name that is missing, with the lock
    // released by the guard.
    QX3D_GL_FUNCTIONS(QX3D_LOAD_GL_FUNCTION)
#undef QX3D_LOAD_GL_FUNCTION
    g_tex_storage_2d =
        reinterpret_cast<PFNGLTEXSTORAGE2DPROC>(reinterpret_cast<void*>(DriverFunction("glTexStorage2D")));
    g_loaded = true;
    return true;
}

// The fallback allocates each level itself, then caps the maximum level so that mipmap
// completeness doesn't depend on levels never allocated.
void glTexStorage2D(GLenum target, GLsizei levels, GLenum internal_format, GLsizei width, GLsizei height) {
    if (g_tex_storage_2d != nullptr) {
        g_tex_storage_2d(target, levels, internal_format, width, height);
        return;
    }
    // The backend keeps only colour textures of 8-bit RGBA this way.
    for (GLint level = 0; level < levels; ++level) {
        ::glTexImage2D(target, level, static_cast<GLint>(internal_format), width, height, 0, GL_RGBA, GL_UNSIGNED_BYTE,
                       nullptr);
        // Sides halve but stop at 1: 8 x 2 goes to 4 x 1, 2 x 1, then 1 x 1.
        width = width > 1 ? width / 2 : 1;
        height = height > 1 ? height / 2 : 1;
    }
    ::glTexParameteri(target, GL_TEXTURE_MAX_LEVEL, levels - 1);
}

}  // namespace qx3d
