// GLSL ES 3.00 sources and program building.
#ifndef QX3D_BACKEND_SHADERS_H
#define QX3D_BACKEND_SHADERS_H

#include <GLES3/gl3.h>

#include <string>

namespace qx3d {

// The lit mesh shader: base colour (material x tint x vertex colour x
// texture), ambient plus Lambert diffuse plus a little Blinn specular, out
// as premultiplied alpha.
extern const char* const kMeshVertexShader;
extern const char* const kMeshFragmentShader;

// A full-frame textured quad: the background of the full-frame path.
extern const char* const kBackgroundVertexShader;
extern const char* const kBackgroundFragmentShader;

// 0 on failure, with the compiler's or linker's log in `error`.
GLuint BuildProgram(const char* vertex_source, const char* fragment_source, std::string* error);

}  // namespace qx3d

#endif
