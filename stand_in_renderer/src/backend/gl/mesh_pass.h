// The pass that draws the models: the mesh program, its uniforms, the
// joints' uniform buffer, and the light and camera of a request.
#ifndef QX3D_BACKEND_GL_MESH_PASS_H
#define QX3D_BACKEND_GL_MESH_PASS_H

#include <cstdint>
#include <string>

#include "backend/draw_backend.h"
#include "backend/gl/gl_api.h"
#include "backend/gl/gpu_model.h"
#include "backend/gl/uploaded_models.h"

namespace qx3d {

class MeshPass {
public:
    // Builds the program; `record_positions`: linked so that transform
    // feedback records its clip positions (for the silhouette pass). kOk or
    // kErrGl.
    int32_t Create(bool record_positions, std::string* error);
    void Release();

    // Binds the program with the request's light and camera.
    void Use(const DrawRequest& request) const;

    // Every item of the request over what the bound framebuffer holds,
    // depth-tested, premultiplied colour blended.
    void Draw(const DrawRequest& request, const Mat4& clip_from_camera, const UploadedModels& models) const;

    const MeshUniforms& uniforms() const { return uniforms_; }

private:
    GLuint program_ = 0;
    MeshUniforms uniforms_;
    GLint light_direction_ = -1, light_color_ = -1, ambient_ = -1, eye_ = -1;
};

}  // namespace qx3d

#endif
