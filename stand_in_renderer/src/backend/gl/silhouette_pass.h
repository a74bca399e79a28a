// The silhouette antialiasing pass: the meshes' silhouette edges found from
// their clip positions, then drawn as lines over the drawing, each pixel a
// line crosses blended with its neighbour across the edge by how much of it
// the edge leaves to the other side (silhouette_edges.h); and, in the
// full-frame path, the avatar's layer blended over the background.
#ifndef QX3D_BACKEND_GL_SILHOUETTE_PASS_H
#define QX3D_BACKEND_GL_SILHOUETTE_PASS_H

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "backend/draw_backend.h"
#include "backend/gl/gl_api.h"
#include "backend/gl/mesh_pass.h"
#include "backend/gl/render_target.h"
#include "backend/gl/screen_triangle.h"
#include "backend/gl/silhouette_edges.h"
#include "backend/gl/uploaded_models.h"

namespace qx3d {

class SilhouettePass {
public:
    // kOk or kErrGl.
    int32_t Create(std::string* error);
    void Release();

    // Room for the silhouette lines of every model held, drawn once each,
    // in memory and in the lines' buffer: sized at upload, never on the
    // frame path. kOk or kErrGl.
    int32_t Reserve(const UploadedModels& models, std::string* error);

    // The silhouette edges of every item drawn, as lines for a viewport of
    // width x height; returns how many line vertices. Runs before the
    // drawing, so that reading the clip positions back waits for their
    // vertex work only.
    size_t Find(const DrawRequest& request, const MeshPass& mesh, const UploadedModels& models,
                const Mat4& clip_from_camera, int32_t width, int32_t height);

    // The lines over the drawing in `drawn` (its depth buffer as the models
    // left it), each pixel they cross blended with its neighbour across the
    // edge, both read from `copied`, a copy of the drawing: the avatar alone
    // over transparency, in the region path and the full-frame path alike.
    // Leaves `drawn` resolved and bound.
    void Draw(const RenderTarget& drawn, const RenderTarget& copied, int32_t width, int32_t height,
              size_t line_vertices) const;

    // The layer in `drawn` blended over the framebuffer bound (the
    // full-frame path's background).
    void BlendLayer(const RenderTarget& drawn, const ScreenTriangle& triangle) const;

private:
    GLuint silhouette_program_ = 0, layer_program_ = 0, line_vao_ = 0, line_buffer_ = 0;
    GLint limit_ = -1;
    GLfloat line_width_ = 1.0f;
    std::vector<SilhouetteVertex> lines_;  // sized at upload
};

}  // namespace qx3d

#endif
