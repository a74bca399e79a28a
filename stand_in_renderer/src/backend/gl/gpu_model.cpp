/*
 * Puts a model's meshes, textures and morph deltas into GL objects and draws them in a given pose.
 * Upload fills one Primitive record per source primitive; Draw walks those records, with
 * SetPlacement setting the skin, morph and matrix uniforms first. FindSilhouettes runs the same
 * placement through transform feedback, reads the clip positions back and lets each primitive's
 * edges make lines of them. Uploading, drawing and releasing need the GL context current, and the
 * pose must belong to the same model, since its nodes and weights are looked up by stored index.
 */
#include "gpu_model.h"

#include <cmath>
#include <cstddef>
#include <utility>

#include "scene/skinning.h"

namespace qx3d {
namespace {

// True when `m` mirrors space (its 3x3 part has a negative determinant):
// glTF's rule that such a node's triangles turn their winding round.
bool Mirrors(const Mat4& m) {
    // Cofactor expansion along the first row. A scale of (-1, 1, 1) gives -1 and mirrors; (-1, -1,
    // 1) gives 1 and does not, nor does a flattened matrix with determinant 0.
    const float det = m.at(0, 0) * (m.at(1, 1) * m.at(2, 2) - m.at(1, 2) * m.at(2, 1)) -
                      m.at(0, 1) * (m.at(1, 0) * m.at(2, 2) - m.at(1, 2) * m.at(2, 0)) +
                      m.at(0, 2) * (m.at(1, 0) * m.at(2, 1) - m.at(1, 1) * m.at(2, 0));
    return det < 0.0f;
}

}  // namespace

GpuModel::GpuModel(GpuModel&& other) noexcept { *this = std::move(other); }

// The deltas as RGBA float texels, positions then normals per target.
void GpuModel::UploadMorphs(const MeshPrimitive& source, const SceneNode& node, Primitive* p) {
    const size_t vertices = source.vertices.size();
    const size_t texels = static_cast<size_t>(source.target_count) * vertices * 2;
    // Rounded up to whole rows, as a texture is a rectangle; the unused texels of the last row and
    // the fourth channel of each texel stay 0.
    const size_t rows = (texels + kMorphTexelsPerRow - 1) / kMorphTexelsPerRow;
    std::vector<float> rgba(rows * kMorphTexelsPerRow * 4, 0.0f);
    for (size_t t = 0; t < static_cast<size_t>(source.target_count); ++t) {
        for (size_t kind = 0; kind < 2; ++kind) {
            const std::vector<float>& deltas = kind == 0 ? source.target_positions : source.target_normals;
            for (size_t v = 0; v < vertices; ++v) {
                // With 100 vertices, the normal delta of vertex 5 in target 1 lands in texel (1 *
                // 2 + 1) * 100 + 5 = 305, read from float (1 * 100 + 5) * 3 = 315 of the source.
                // The shader's lookup has to use the same layout.
                const size_t texel = (t * 2 + kind) * vertices + v;
                for (size_t k = 0; k < 3; ++k) rgba[texel * 4 + k] = deltas[(t * vertices + v) * 3 + k];
            }
        }
    }
    glGenTextures(1, &p->morphs);
    glBindTexture(GL_TEXTURE_2D, p->morphs);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA32F, static_cast<GLsizei>(kMorphTexelsPerRow), static_cast<GLsizei>(rows), 0,
                 GL_RGBA, GL_FLOAT, rgba.data());
    // The texels are data, so neighbours must not be mixed. The default minifying filter would
    // also expect mipmaps, and without them the texture would be incomplete.
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
    p->target_count = source.target_count;
    p->vertex_count = static_cast<GLint>(vertices);
    // Where this node's weights start in the pose; SetMorphs reads target_count floats from there.
    p->weights_offset = static_cast<size_t>(node.weights_offset);
}

GpuModel& GpuModel::operator=(GpuModel&& other) noexcept {
    primitives_ = std::move(other.primitives_);
    materials_ = std::move(other.materials_);
    skins_ = std::move(other.skins_);
    joint_matrices_ = std::move(other.joint_matrices_);
    textures_ = std::move(other.textures_);
    clip_buffer_ = other.clip_buffer_;
    clip_vertices_ = other.clip_vertices_;
    max_silhouette_vertices_ = other.max_silhouette_vertices_;
    // The source forgets the GL names taken over here, so a Release on it deletes nothing that
    // this object now owns.
    other.primitives_.clear();
    other.textures_.clear();
    other.clip_buffer_ = 0;
    return *this;
}

bool GpuModel::Upload(const Model& model, bool silhouettes, std::string* error) {
    materials_ = model.materials;
    skins_ = model.skins;
    // Scratch space of a fixed size that SetPlacement overwrites for each skin it uploads; a skin
    // must not have more than kMaxJoints joints.
    joint_matrices_.assign(kMaxJoints, Mat4::Identity());
    for (const MeshTexture& texture : model.textures) {
        GLuint name = 0;
        glGenTextures(1, &name);
        // Stored at once, so that Release also frees it if the check at the end fails. The order
        // is that of model.textures, because a material names its texture by index.
        textures_.push_back(name);
        glBindTexture(GL_TEXTURE_2D, name);
        glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
        glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, texture.width, texture.height, 0, GL_RGBA, GL_UNSIGNED_BYTE,
                     texture.rgba.data());
        // The minifying filter below reads the smaller levels, so the whole chain has to exist.
        glGenerateMipmap(GL_TEXTURE_2D);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR_MIPMAP_LINEAR);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_REPEAT);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_REPEAT);
    }
    for (const MeshPrimitive& source : model.primitives) {
        Primitive p;
        // Handed to GL as it is, so source.mode must already be GL's own number for the primitive
        // type, as glTF's modes are.
        p.mode = static_cast<GLenum>(source.mode);
        // Lighting needs normals; a primitive without a material (a negative index) counts as lit
        // when it has them.
        p.lit = source.has_normals &&
                !(source.material >= 0 && model.materials[static_cast<size_t>(source.material)].unlit);
        p.material = source.material;
        p.node = static_cast<size_t>(source.node);
        p.skin = source.skin;
        if (source.target_count > 0) UploadMorphs(source, model.nodes[p.node], &p);
        p.vertex_count_drawn = static_cast<GLsizei>(source.vertices.size());
        p.indexed = !source.indices.empty();
        p.count = static_cast<GLsizei>(p.indexed ? source.indices.size() : source.vertices.size());
        glGenVertexArrays(1, &p.vao);
        glBindVertexArray(p.vao);
        glGenBuffers(1, &p.vertex_buffer);
        glBindBuffer(GL_ARRAY_BUFFER, p.vertex_buffer);
        glBufferData(GL_ARRAY_BUFFER, static_cast<GLsizeiptr>(source.vertices.size() * sizeof(MeshVertex)),
                     source.vertices.data(), GL_STATIC_DRAW);
        const GLsizei stride = sizeof(MeshVertex);
        // The locations must agree with the inputs of the mesh vertex shader. Joint indices are
        // passed as floats like the rest, so the shader has to convert them.
        const struct {
            GLuint location;
            GLint size;
            size_t offset;
        } attributes[] = {{0, 3, offsetof(MeshVertex, position)}, {1, 3, offsetof(MeshVertex, normal)},
                          {2, 2, offsetof(MeshVertex, uv)},       {3, 4, offsetof(MeshVertex, color)},
                          {4, 4, offsetof(MeshVertex, joints)},   {5, 4, offsetof(MeshVertex, weights)}};
        for (const auto& a : attributes) {
            glEnableVertexAttribArray(a.location);
            glVertexAttribPointer(a.location, a.size, GL_FLOAT, GL_FALSE, stride,
                                  reinterpret_cast<const void*>(a.offset));
        }
        if (p.indexed) {
            glGenBuffers(1, &p.index_buffer);
            // The vertex array records this binding, so it must be made while p.vao is bound; Draw
            // then binds the vertex array alone.
            glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, p.index_buffer);
            glBufferData(GL_ELEMENT_ARRAY_BUFFER, static_cast<GLsizeiptr>(source.indices.size() * sizeof(uint32_t)),
                         source.indices.data(), GL_STATIC_DRAW);
        }
        // Unbound before the next primitive, so that no later index buffer binding ends up in this
        // vertex array.
        glBindVertexArray(0);
        if (silhouettes) {
            p.edges.Build(source);
            // Counted in vertices, not bytes: primitives of 100 and 50 vertices get offsets 0 and
            // 100, and the shared buffer below then holds 150 positions of four floats, 2400
            // bytes.
            p.clip_offset = clip_vertices_;
            clip_vertices_ += source.vertices.size();
            max_silhouette_vertices_ += p.edges.MaxLineVertices();
        }
        primitives_.push_back(std::move(p));
    }
    // Only allocated here, with no data; FindSilhouettes has the GPU fill it. Without silhouettes
    // the name stays 0, which FindSilhouettes takes as nothing to do.
    if (silhouettes && clip_vertices_ > 0) {
        glGenBuffers(1, &clip_buffer_);
        glBindBuffer(GL_TRANSFORM_FEEDBACK_BUFFER, clip_buffer_);
        glBufferData(GL_TRANSFORM_FEEDBACK_BUFFER, static_cast<GLsizeiptr>(clip_vertices_ * 4 * sizeof(float)), nullptr,
                     GL_DYNAMIC_READ);
        glBindBuffer(GL_TRANSFORM_FEEDBACK_BUFFER, 0);
    }
    // GL keeps an error until it is read, so this one check covers the calls above; on failure the
    // objects already made are deleted again.
    const GLenum status = glGetError();
    if (status != GL_NO_ERROR) {
        *error = "uploading the mesh failed (GL error " + std::to_string(status) + ")";
        Release();
        return false;
    }
    return true;
}

// Lists are cleared and the buffer name zeroed after deletion, so a second call deletes nothing.
void GpuModel::Release() {
    for (Primitive& p : primitives_) {
        glDeleteVertexArrays(1, &p.vao);
        glDeleteBuffers(1, &p.vertex_buffer);
        if (p.index_buffer != 0) glDeleteBuffers(1, &p.index_buffer);
        if (p.morphs != 0) glDeleteTextures(1, &p.morphs);
    }
    primitives_.clear();
    if (clip_buffer_ != 0) glDeleteBuffers(1, &clip_buffer_);
    clip_buffer_ = 0;
    if (!textures_.empty()) glDeleteTextures(static_cast<GLsizei>(textures_.size()), textures_.data());
    textures_.clear();
}

// The pose's largest weights of the primitive's targets, at most
// kMaxBlendedTargets of them.
void GpuModel::SetMorphs(const MeshUniforms& u, const Primitive& p, const Pose& pose) const {
    GLint targets[kMaxBlendedTargets];
    GLfloat weights[kMaxBlendedTargets];
    GLint chosen = 0;
    const float* all = p.target_count > 0 ? &pose.weights[p.weights_offset] : nullptr;
    for (int32_t t = 0; t < p.target_count; ++t) {
        const float w = all[t];
        // A target at rest would use up a slot without moving a vertex.
        if (w == 0.0f) continue;
        // When all slots are taken, `at` starts one past the end. If the limit were 2, weights
        // 0.2, 0.5, -0.9 would give first 0.5, 0.2; then -0.9 passes 0.2, which is not copied
        // anywhere, moves 0.5 to slot 1 and takes slot 0.
        GLint at = chosen < kMaxBlendedTargets ? chosen++ : kMaxBlendedTargets;
        // Keep the chosen ones sorted by size: insert, dropping the smallest when full.
        while (at > 0 && std::fabs(weights[at - 1]) < std::fabs(w)) {
            if (at < kMaxBlendedTargets) {
                weights[at] = weights[at - 1];
                targets[at] = targets[at - 1];
            }
            --at;
        }
        // Still past the end means the weight was no larger than the smallest one kept, so it is
        // left out. Equal sizes keep the earlier target.
        if (at < kMaxBlendedTargets) {
            weights[at] = w;
            targets[at] = t;
        }
    }
    // Set even when it is 0, because the uniform would otherwise keep the count of the primitive
    // drawn before.
    glUniform1i(u.morph_count, chosen);
    if (chosen == 0) return;
    glUniform1iv(u.morph_target, chosen, targets);
    glUniform1fv(u.morph_weight, chosen, weights);
    glUniform1i(u.morph_vertices, p.vertex_count);
    // The deltas go on unit 1, as unit 0 holds the material's texture; unit 0 is made active again
    // afterwards because other code binds textures to the active unit.
    glActiveTexture(GL_TEXTURE1);
    glBindTexture(GL_TEXTURE_2D, p.morphs);
    glActiveTexture(GL_TEXTURE0);
}

Mat4 GpuModel::CameraFromNode(const Primitive& p, const Mat4& camera_from_model, const Pose& pose) const {
    // A skinned primitive's vertices reach model space through their
    // joints; its node's own transform does not apply.
    return p.skin >= 0 ? camera_from_model : camera_from_model * pose.world[p.node];
}

Mat4 GpuModel::SetPlacement(const MeshUniforms& u, const Primitive& p, const Mat4& clip_from_camera,
                            const Mat4& camera_from_model, const Pose& pose, int* uploaded_skin) const {
    // Consecutive primitives often share a skin, so the matrices are sent only when the skin
    // changes. The caller starts with -1, which makes the first skinned primitive upload its own:
    // the buffer may still hold another pose or model.
    if (p.skin >= 0 && p.skin != *uploaded_skin) {
        const Skin& skin = skins_[static_cast<size_t>(p.skin)];
        JointMatrices(skin, pose, joint_matrices_.data());
        glBindBuffer(GL_UNIFORM_BUFFER, u.joints_buffer);
        glBufferSubData(GL_UNIFORM_BUFFER, 0, static_cast<GLsizeiptr>(skin.joints.size() * sizeof(Mat4)),
                        joint_matrices_.data());
        *uploaded_skin = p.skin;
    }
    glUniform1i(u.skinned, p.skin >= 0 ? 1 : 0);
    SetMorphs(u, p, pose);
    const Mat4 camera_from_node = CameraFromNode(p, camera_from_model, pose);
    const Mat4 clip_from_node = clip_from_camera * camera_from_node;
    glUniformMatrix4fv(u.clip_from_model, 1, GL_FALSE, clip_from_node.m);
    // Returned without the projection, since Draw needs it for the normals and for the winding
    // test.
    return camera_from_node;
}

const MeshMaterial& GpuModel::MaterialOf(const Primitive& p) const {
    // Stands in for primitives without a material; static, so that the returned reference stays
    // valid.
    static const MeshMaterial kDefaultMaterial;
    return p.material >= 0 ? materials_[static_cast<size_t>(p.material)] : kDefaultMaterial;
}

void GpuModel::Draw(const MeshUniforms& u, const Mat4& clip_from_camera, const Mat4& camera_from_model,
                    const Pose& pose, const float* tint) const {
    int uploaded_skin = -1;
    for (const Primitive& p : primitives_) {
        const Mat4 camera_from_node = SetPlacement(u, p, clip_from_camera, camera_from_model, pose, &uploaded_skin);
        float normal_matrix[9];
        NormalMatrix(camera_from_node, normal_matrix);
        glUniformMatrix4fv(u.camera_from_model, 1, GL_FALSE, camera_from_node.m);
        glUniformMatrix3fv(u.normal_matrix, 1, GL_FALSE, normal_matrix);
        const MeshMaterial& m = MaterialOf(p);
        // The tint multiplies the material's colour channel by channel; its alpha is also sent by
        // itself as the opacity below.
        glUniform4f(u.base_color, m.base_color[0] * tint[0], m.base_color[1] * tint[1], m.base_color[2] * tint[2],
                    m.base_color[3] * tint[3]);
        const bool textured = m.texture >= 0;
        glUniform1i(u.has_texture, textured ? 1 : 0);
        // Blending wins over a cutoff, and a negative cutoff means no alpha test: blend gives 2, a
        // cutoff of 0.5 gives 1, and -1 without blend gives 0.
        glUniform1i(u.alpha_mode, m.blend ? 2 : m.alpha_cutoff >= 0.0f ? 1 : 0);
        glUniform1f(u.alpha_cutoff, m.alpha_cutoff);
        glUniform1f(u.opacity, tint[3]);
        // An untextured primitive leaves the previous texture bound, so the shader must go by
        // has_texture.
        if (textured) {
            glActiveTexture(GL_TEXTURE0);
            glBindTexture(GL_TEXTURE_2D, textures_[static_cast<size_t>(m.texture)]);
        }
        glUniform1i(u.lit, p.lit ? 1 : 0);
        // Single-sided materials show their front faces only (counter-
        // clockwise, or clockwise under a mirroring transform); double-sided
        // ones show both, the shader flipping the normal of back faces.
        if (m.double_sided) {
            glDisable(GL_CULL_FACE);
        } else {
            glEnable(GL_CULL_FACE);
            glCullFace(GL_BACK);
            // Tested on the full camera transform, so a mirroring in either the node or the
            // model's placement counts, and two of them cancel out.
            glFrontFace(Mirrors(camera_from_node) ? GL_CW : GL_CCW);
        }
        glBindVertexArray(p.vao);
        if (p.indexed) {
            glDrawElements(p.mode, p.count, GL_UNSIGNED_INT, nullptr);
        } else {
            glDrawArrays(p.mode, 0, p.count);
        }
    }
    // Culling and winding go back to GL's defaults, so that later passes do not inherit the last
    // primitive's setting.
    glBindVertexArray(0);
    glDisable(GL_CULL_FACE);
    glFrontFace(GL_CCW);
}

size_t GpuModel::FindSilhouettes(const MeshUniforms& u, const Mat4& clip_from_camera, const Mat4& camera_from_model,
                                 const Pose& pose, float width, float height, SilhouetteVertex* out,
                                 size_t capacity) const {
    if (clip_buffer_ == 0) return 0;
    // Each vertex once, as a point, in vertex order (gl_VertexID as Draw
    // has it, for the morph deltas), nothing rasterised.
    glEnable(GL_RASTERIZER_DISCARD);
    int uploaded_skin = -1;
    for (const Primitive& p : primitives_) {
        // The loop over the mapped buffer skips the same primitives; their ranges are not written
        // here and would hold old or undefined positions.
        if (p.edges.empty()) continue;
        SetPlacement(u, p, clip_from_camera, camera_from_model, pose, &uploaded_skin);
        // Each primitive writes into its own range, at the offset given by Upload, so the draws do
        // not overwrite each other.
        glBindBufferRange(GL_TRANSFORM_FEEDBACK_BUFFER, 0, clip_buffer_,
                          static_cast<GLintptr>(p.clip_offset * 4 * sizeof(float)),
                          static_cast<GLsizeiptr>(static_cast<size_t>(p.vertex_count_drawn) * 4 * sizeof(float)));
        glBindVertexArray(p.vao);
        glBeginTransformFeedback(GL_POINTS);
        // Drawn without the index buffer even for indexed primitives, so position n in the range
        // belongs to source vertex n, whatever the number of triangles sharing it. The mode must
        // match the one given to glBeginTransformFeedback.
        glDrawArrays(GL_POINTS, 0, p.vertex_count_drawn);
        glEndTransformFeedback();
    }
    glBindVertexArray(0);
    // Taken off the feedback binding before the buffer is bound elsewhere and read.
    glBindBufferBase(GL_TRANSFORM_FEEDBACK_BUFFER, 0, 0);
    glDisable(GL_RASTERIZER_DISCARD);
    glBindBuffer(GL_COPY_READ_BUFFER, clip_buffer_);
    // Mapping for reading waits until the GPU has finished the captures above, so this is where
    // the CPU may stall.
    const void* mapped = glMapBufferRange(GL_COPY_READ_BUFFER, 0,
                                          static_cast<GLsizeiptr>(clip_vertices_ * 4 * sizeof(float)), GL_MAP_READ_BIT);
    size_t written = 0;
    // If the mapping fails, no lines are returned and the count stays 0.
    if (mapped != nullptr) {
        const float* clip = static_cast<const float*>(mapped);
        for (const Primitive& p : primitives_) {
            if (p.edges.empty()) continue;
            const Mat4 camera_from_node = CameraFromNode(p, camera_from_model, pose);
            // The offset is in vertices and a position has four floats, hence the 4. Mirroring and
            // double-sidedness are decided as in Draw, so the edges agree with the faces shown.
            // Each call gets only the room that is left, behind the lines already written.
            written += p.edges.AppendLines(clip + p.clip_offset * 4, width, height, Mirrors(camera_from_node),
                                           MaterialOf(p).double_sided, out + written, capacity - written);
        }
        glUnmapBuffer(GL_COPY_READ_BUFFER);
    }
    glBindBuffer(GL_COPY_READ_BUFFER, 0);
    return written;
}

}  // namespace qx3d
