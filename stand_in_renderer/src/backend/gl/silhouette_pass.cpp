#include "backend/gl/silhouette_pass.h"

#include <cstddef>

#include "backend/gl/gl_error.h"
#include "backend/gl/shaders.h"
#include "core/error_codes.h"

namespace qx3d {
namespace {

// How far the silhouette lines are pulled toward the eye, in normalised
// device depth: about a fiftieth of the frame's height where the avatar
// stands (6 pixels' depth in a frame 360 pixels high). Enough for a line to
// pass against the pixels of its own surface next to the edge, which slope
// steeply away there (with half as much, the sample avatar's edge error in
// antialiasing_quality_test rises from 0.6 to 0.8 of multisampling's), and
// little enough that it fails against a surface clearly in front of it.
constexpr float kSilhouettePull = 0.004f;
// The lines' width: drawn 2 pixels wide, a line gives every pixel within a
// pixel of it along the minor axis, so each column (or row) it crosses has
// its pixel nearest the edge, whatever the rasteriser's rule for thin lines.
constexpr float kSilhouetteLineWidth = 2.0f;

}  // namespace

int32_t SilhouettePass::Create(std::string* error) {
    silhouette_program_ = BuildProgram(kSilhouetteVertexShader, kSilhouetteFragmentShader, error);
    if (silhouette_program_ == 0) return kErrGl;
    layer_program_ = BuildProgram(kEdgeSmoothVertexShader, kLayerFragmentShader, error);
    if (layer_program_ == 0) return kErrGl;
    glUseProgram(layer_program_);
    glUniform1i(glGetUniformLocation(layer_program_, "u_layer"), 0);
    glUseProgram(silhouette_program_);
    glUniform1i(glGetUniformLocation(silhouette_program_, "u_drawing"), 0);
    glUniform1f(glGetUniformLocation(silhouette_program_, "u_pull"), kSilhouettePull);
    limit_ = glGetUniformLocation(silhouette_program_, "u_limit");
    GLfloat widths[2] = {1.0f, 1.0f};
    glGetFloatv(GL_ALIASED_LINE_WIDTH_RANGE, widths);
    line_width_ = widths[1] < kSilhouetteLineWidth ? widths[1] : kSilhouetteLineWidth;
    glGenVertexArrays(1, &line_vao_);
    glGenBuffers(1, &line_buffer_);
    glBindVertexArray(line_vao_);
    glBindBuffer(GL_ARRAY_BUFFER, line_buffer_);
    glEnableVertexAttribArray(0);
    glVertexAttribPointer(0, 4, GL_FLOAT, GL_FALSE, sizeof(SilhouetteVertex),
                          reinterpret_cast<const void*>(offsetof(SilhouetteVertex, clip)));
    glEnableVertexAttribArray(1);
    glVertexAttribPointer(1, 3, GL_FLOAT, GL_FALSE, sizeof(SilhouetteVertex),
                          reinterpret_cast<const void*>(offsetof(SilhouetteVertex, slope)));
    glBindVertexArray(0);
    return kOk;
}

void SilhouettePass::Release() {
    if (silhouette_program_ != 0) glDeleteProgram(silhouette_program_);
    if (layer_program_ != 0) glDeleteProgram(layer_program_);
    if (line_vao_ != 0) glDeleteVertexArrays(1, &line_vao_);
    if (line_buffer_ != 0) glDeleteBuffers(1, &line_buffer_);
    silhouette_program_ = layer_program_ = line_vao_ = line_buffer_ = 0;
}

int32_t SilhouettePass::Reserve(const UploadedModels& models, std::string* error) {
    const size_t needed = models.MaxSilhouetteVertices();
    if (needed <= lines_.size()) return kOk;
    lines_.resize(needed);
    glBindBuffer(GL_ARRAY_BUFFER, line_buffer_);
    glBufferData(GL_ARRAY_BUFFER, static_cast<GLsizeiptr>(needed * sizeof(SilhouetteVertex)), nullptr, GL_STREAM_DRAW);
    glBindBuffer(GL_ARRAY_BUFFER, 0);
    return CheckGlError("allocating the silhouette lines", error);
}

size_t SilhouettePass::Find(const DrawRequest& request, const MeshPass& mesh, const UploadedModels& models,
                            const Mat4& clip_from_camera, int32_t width, int32_t height) {
    mesh.Use(request);
    size_t written = 0;
    for (size_t i = 0; i < request.item_count; ++i) {
        const DrawItem& item = request.items[i];
        const GpuModel* model = models.Of(item);
        if (model == nullptr) continue;
        written += model->FindSilhouettes(mesh.uniforms(), clip_from_camera, item.transform, *item.pose,
                                          static_cast<float>(width), static_cast<float>(height),
                                          lines_.data() + written, lines_.size() - written);
    }
    return written;
}

void SilhouettePass::Draw(const RenderTarget& drawn, const RenderTarget& copied, int32_t width, int32_t height,
                          size_t line_vertices) const {
    if (line_vertices == 0) {
        drawn.Resolve(width, height);
        return;
    }
    copied.Bind(width, height);
    drawn.BindForReading();
    glBlitFramebuffer(0, 0, width, height, 0, 0, width, height, GL_COLOR_BUFFER_BIT, GL_NEAREST);
    drawn.Bind(width, height);
    glEnable(GL_DEPTH_TEST);
    glDepthFunc(GL_LEQUAL);
    glDepthMask(GL_FALSE);
    glDisable(GL_BLEND);
    glUseProgram(silhouette_program_);
    glUniform2f(limit_, static_cast<float>(width), static_cast<float>(height));
    glActiveTexture(GL_TEXTURE0);
    glBindTexture(GL_TEXTURE_2D, copied.texture());
    glBindBuffer(GL_ARRAY_BUFFER, line_buffer_);
    glBufferSubData(GL_ARRAY_BUFFER, 0, static_cast<GLsizeiptr>(line_vertices * sizeof(SilhouetteVertex)),
                    lines_.data());
    glBindBuffer(GL_ARRAY_BUFFER, 0);
    glLineWidth(line_width_);
    glBindVertexArray(line_vao_);
    glDrawArrays(GL_LINES, 0, static_cast<GLsizei>(line_vertices));
    glBindVertexArray(0);
    glBindTexture(GL_TEXTURE_2D, 0);
    glDepthMask(GL_TRUE);
    drawn.Resolve(width, height);
}

void SilhouettePass::BlendLayer(const RenderTarget& drawn, const ScreenTriangle& triangle) const {
    glDisable(GL_DEPTH_TEST);
    glEnable(GL_BLEND);
    glBlendFunc(GL_ONE, GL_ONE_MINUS_SRC_ALPHA);
    glUseProgram(layer_program_);
    triangle.Draw(drawn.texture());
}

}  // namespace qx3d
