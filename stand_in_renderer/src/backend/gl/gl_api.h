// The OpenGL calls of the shared GL backend, the same names on every
// platform: OpenGL ES 3.0's header on Linux; on Windows the calls that
// opengl32.dll does not export itself (everything after OpenGL 1.1) as
// pointers that the WGL context loads (wgl/gl_functions.h). Only the
// backend's GL sources include this.
#ifndef QX3D_BACKEND_GL_GL_API_H
#define QX3D_BACKEND_GL_GL_API_H

#ifdef _WIN32
#include "backend/wgl/gl_functions.h"
#else
#include <GLES3/gl3.h>
#endif

namespace qx3d {

// The first line of every shader: the backend's shaders are written in
// GLSL ES 3.00, which desktop GLSL 3.30 compiles unchanged (its precision
// qualifiers are accepted and mean nothing there).
#ifdef _WIN32
constexpr const char* kShaderVersionLine = "#version 330 core\n";
#else
constexpr const char* kShaderVersionLine = "#version 300 es\n";
#endif

}  // namespace qx3d

#endif
