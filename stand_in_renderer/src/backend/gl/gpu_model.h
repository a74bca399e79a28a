// A Model's primitives, materials and textures in OpenGL ES objects.
#ifndef QX3D_BACKEND_GPU_MODEL_H
#define QX3D_BACKEND_GPU_MODEL_H

#include "backend/gl/gl_api.h"

#include <string>
#include <vector>

#include "backend/gl/silhouette_edges.h"
#include "core/math3d.h"
#include "scene/model.h"
#include "scene/pose.h"

namespace qx3d {

struct MeshUniforms {
    GLint clip_from_model = -1;
    GLint camera_from_model = -1;
    GLint normal_matrix = -1;
    GLint base_color = -1;
    GLint has_texture = -1;
    GLint lit = -1;
    GLint alpha_mode = -1, alpha_cutoff = -1, opacity = -1;
    GLint skinned = -1;
    GLint morph_count = -1, morph_target = -1, morph_weight = -1, morph_vertices = -1;
    GLuint joints_buffer = 0;  // the uniform buffer bound to the Joints block
};

class GpuModel {
public:
    GpuModel() = default;
    GpuModel(GpuModel&& other) noexcept;
    GpuModel& operator=(GpuModel&& other) noexcept;
    GpuModel(const GpuModel&) = delete;
    GpuModel& operator=(const GpuModel&) = delete;
    ~GpuModel() = default;  // Release() must run while the context is current

    // Uploads with the model's context current. False with a reason.
    // `silhouettes`: also the edge lists and the buffer of clip positions
    // that FindSilhouettes needs.
    bool Upload(const Model& model, bool silhouettes, std::string* error);
    void Release();

    // Draws with the mesh program bound, every primitive under its node's
    // transform in `pose`.
    void Draw(const MeshUniforms& uniforms, const Mat4& clip_from_camera, const Mat4& camera_from_model,
              const Pose& pose, const float* tint) const;

    // With the mesh program (linked to record gl_Position) bound: every
    // primitive's vertices run through the vertex shader as Draw would
    // run them, their clip positions recorded by transform feedback, then
    // read back and the silhouette edges among them written to `out` as
    // lines for a viewport of width x height (at most `capacity` vertices);
    // returns how many vertices it wrote. Needs Upload's `silhouettes`.
    size_t FindSilhouettes(const MeshUniforms& uniforms, const Mat4& clip_from_camera, const Mat4& camera_from_model,
                           const Pose& pose, float width, float height, SilhouetteVertex* out, size_t capacity) const;
    // The most line vertices FindSilhouettes can write.
    size_t MaxSilhouetteVertices() const { return max_silhouette_vertices_; }

private:
    struct Primitive;
    void UploadMorphs(const MeshPrimitive& source, const SceneNode& node, Primitive* p);
    void SetMorphs(const MeshUniforms& uniforms, const Primitive& p, const Pose& pose) const;
    // The transform from a primitive's vertices' space to the camera's.
    Mat4 CameraFromNode(const Primitive& p, const Mat4& camera_from_model, const Pose& pose) const;
    // The uniforms that place a primitive's vertices; returns the transform
    // from its vertices' space to the camera's.
    Mat4 SetPlacement(const MeshUniforms& uniforms, const Primitive& p, const Mat4& clip_from_camera,
                      const Mat4& camera_from_model, const Pose& pose, int* uploaded_skin) const;
    const MeshMaterial& MaterialOf(const Primitive& p) const;

    struct Primitive {
        GLuint vao = 0;
        GLuint vertex_buffer = 0;
        GLuint index_buffer = 0;
        GLenum mode = GL_TRIANGLES;
        GLsizei count = 0;
        GLsizei vertex_count_drawn = 0;  // of the vertex buffer
        bool indexed = false;
        bool lit = true;
        int material = -1;
        size_t node = 0;
        int skin = -1;
        GLuint morphs = 0;  // the deltas' texture, 0 without targets
        int32_t target_count = 0;
        GLint vertex_count = 0;
        size_t weights_offset = 0;  // into Pose::weights
        SilhouetteEdges edges;      // built only for the silhouette pass
        size_t clip_offset = 0;     // its vertices' first clip position in clip_buffer_, in vertices
    };
    std::vector<Primitive> primitives_;
    std::vector<MeshMaterial> materials_;
    std::vector<GLuint> textures_;
    std::vector<Skin> skins_;
    mutable std::vector<Mat4> joint_matrices_;  // kMaxJoints, filled per skin while drawing
    GLuint clip_buffer_ = 0;                    // every primitive's vertices' clip positions, vec4 each
    size_t clip_vertices_ = 0;
    size_t max_silhouette_vertices_ = 0;
};

}  // namespace qx3d

#endif
