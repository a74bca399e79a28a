/*
 * Sets up the one shader program that draws models and runs the items of a request through it.
 * Create comes first: it looks up the uniform locations once and allocates the joints' uniform
 * buffer, and both reach GpuModel::Draw through uniforms_. Use then sets what stays constant over
 * a request, the light and the eye, while GpuModel::Draw is given what varies by item. The GL
 * context has to be current throughout.
 */
#include "backend/gl/mesh_pass.h"

#include "backend/gl/shaders.h"
#include "core/error_codes.h"

namespace qx3d {

int32_t MeshPass::Create(bool record_positions, std::string* error) {
    program_ =
        BuildProgram(kMeshVertexShader, &kMeshFragmentShader, 1, error, record_positions ? "gl_Position" : nullptr);
    if (program_ == 0) return kErrGl;
    uniforms_.clip_from_model = glGetUniformLocation(program_, "u_clip_from_model");
    uniforms_.camera_from_model = glGetUniformLocation(program_, "u_camera_from_model");
    uniforms_.normal_matrix = glGetUniformLocation(program_, "u_normal_matrix");
    uniforms_.base_color = glGetUniformLocation(program_, "u_base_color");
    uniforms_.has_texture = glGetUniformLocation(program_, "u_has_texture");
    uniforms_.lit = glGetUniformLocation(program_, "u_lit");
    uniforms_.alpha_mode = glGetUniformLocation(program_, "u_alpha_mode");
    uniforms_.alpha_cutoff = glGetUniformLocation(program_, "u_alpha_cutoff");
    uniforms_.opacity = glGetUniformLocation(program_, "u_opacity");
    uniforms_.skinned = glGetUniformLocation(program_, "u_skinned");
    uniforms_.morph_count = glGetUniformLocation(program_, "u_morph_count");
    uniforms_.morph_target = glGetUniformLocation(program_, "u_morph_target");
    uniforms_.morph_weight = glGetUniformLocation(program_, "u_morph_weight");
    uniforms_.morph_vertices = glGetUniformLocation(program_, "u_morph_vertices");
    // Ties the block to binding point 0, where Use attaches joints_buffer; the two numbers must
    // stay equal.
    glUniformBlockBinding(program_, glGetUniformBlockIndex(program_, "Joints"), 0);
    glGenBuffers(1, &uniforms_.joints_buffer);
    glBindBuffer(GL_UNIFORM_BUFFER, uniforms_.joints_buffer);
    // Reserves storage without contents. The shader's block is 256 mat4 of 64 bytes, 16384 bytes
    // in std140, and the buffer must cover it when a draw reads the block.
    glBufferData(GL_UNIFORM_BUFFER, static_cast<GLsizeiptr>(kMaxJoints * sizeof(Mat4)), nullptr, GL_DYNAMIC_DRAW);
    light_direction_ = glGetUniformLocation(program_, "u_light_direction");
    light_color_ = glGetUniformLocation(program_, "u_light_color");
    ambient_ = glGetUniformLocation(program_, "u_ambient");
    eye_ = glGetUniformLocation(program_, "u_eye");
    // glUniform1i writes to the program in use, so it is bound first. The program keeps its
    // sampler units, hence they are set just once.
    glUseProgram(program_);
    glUniform1i(glGetUniformLocation(program_, "u_texture"), 0);
    glUniform1i(glGetUniformLocation(program_, "u_morphs"), 1);
    return kOk;
}

void MeshPass::Release() {
    if (uniforms_.joints_buffer != 0) glDeleteBuffers(1, &uniforms_.joints_buffer);
    if (program_ != 0) glDeleteProgram(program_);
    uniforms_.joints_buffer = 0;
    program_ = 0;
}

void MeshPass::Use(const DrawRequest& request) const {
    glUseProgram(program_);
    glBindBufferBase(GL_UNIFORM_BUFFER, 0, uniforms_.joints_buffer);
    const Vec3 l = request.light_direction;
    // Passed as it is: the shader dots it with the normal without normalizing, so its length
    // scales the diffuse light.
    glUniform3f(light_direction_, l.x, l.y, l.z);
    glUniform3f(light_color_, request.light_color[0], request.light_color[1], request.light_color[2]);
    glUniform1f(ambient_, request.ambient);
    glUniform3f(eye_, request.eye.x, request.eye.y, request.eye.z);
}

void MeshPass::Draw(const DrawRequest& request, const Mat4& clip_from_camera, const UploadedModels& models) const {
    glEnable(GL_DEPTH_TEST);
    glDepthFunc(GL_LESS);
    glEnable(GL_BLEND);
    glBlendFunc(GL_ONE, GL_ONE_MINUS_SRC_ALPHA);  // premultiplied colour
    Use(request);
    // Drawn in the request's order, without sorting; where items blend, the order shows in the
    // result.
    for (size_t i = 0; i < request.item_count; ++i) {
        const DrawItem& item = request.items[i];
        const GpuModel* model = models.Of(item);
        if (model != nullptr) model->Draw(uniforms_, clip_from_camera, item.transform, *item.pose, item.tint);
    }
}

}  // namespace qx3d
