// GLSL ES 3.00 sources (without their #version line, which BuildProgram
// puts first for the platform, see gl_api.h) and program building.
#ifndef QX3D_BACKEND_SHADERS_H
#define QX3D_BACKEND_SHADERS_H

#include "backend/gl/gl_api.h"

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

// The edge-smoothing pass: one triangle over the viewport; each pixel of the
// single-sampled drawing (premultiplied RGBA, `u_layer`, linear filtering)
// whose neighbours differ in luma or alpha is resampled across its edge, by
// how far it lies from the edge's ends and how much it stands out from its
// 3x3 neighbourhood. Colour and alpha move together, so silhouettes come out
// soft over whatever they are composited on. Taps stay inside the
// `u_limit` pixels drawn (the texture may be larger and hold older frames);
// `u_inverse_size` is 1 / the texture's size.
// kEdgeMarkFragmentShader is its first, cheap part alone: pixels off edges
// discarded, the others written as drawn (to mark them in a stencil).
extern const char* const kEdgeSmoothVertexShader;
// Both fragment shaders come in parts (a #define, a body they share), for
// the second BuildProgram.
extern const char* const kEdgeSmoothFragmentShader[1];
extern const char* const kEdgeMarkFragmentShader[2];

// The silhouette pass: lines along the silhouette edges (SilhouetteVertex),
// each pixel they cross blended with its neighbour across the edge by the
// share of the pixel beyond the edge, read from a copy of the drawing.
extern const char* const kSilhouetteVertexShader;
extern const char* const kSilhouetteFragmentShader;

// With kEdgeSmoothVertexShader: a drawing (`u_layer`) pixel for pixel, to
// blend a premultiplied layer over what is drawn.
extern const char* const kLayerFragmentShader;

// 0 on failure, with the compiler's or linker's log in `error`.
GLuint BuildProgram(const char* vertex_source, const char* fragment_source, std::string* error);
// The same with the fragment shader's source in parts, joined in order;
// `captured_output`, when given, names the vertex shader output that
// transform feedback records.
GLuint BuildProgram(const char* vertex_source, const char* const* fragment_parts, int fragment_part_count,
                    std::string* error, const char* captured_output = nullptr);

}  // namespace qx3d

#endif
