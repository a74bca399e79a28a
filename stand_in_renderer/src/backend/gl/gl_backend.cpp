// The drawing backend: OpenGL ES 3 (Linux, EGL) or desktop OpenGL 3.3 core
// (Windows, WGL) through a context of its own (gl_context.h); the calls are
// those the two share.
//
// Region path (the default): only the rectangle that the avatar and its
// pendants can cover is drawn, into a framebuffer of that size (grown, never
// shrunk), and read back as a premultiplied RGBA layer, which the handle
// composites over the frame on the CPU. The rest of the frame is never
// uploaded.
//
// Full-frame path (create option bit 2): the whole frame is uploaded as a
// texture, drawn as the background, the avatar drawn over it, and the whole
// frame read back. It is the straightforward way, kept as the reference the
// region path is tested and measured against.
#include <cstddef>
#include <cstdio>
#include <cstring>
#include <vector>

#include "backend/draw_backend.h"
#include "backend/gl/gl_api.h"
#include "backend/gl/gl_context.h"
#include "backend/gl/gpu_model.h"
#include "backend/gl/shaders.h"
#include "core/error_codes.h"
#include "core/frame_plan.h"
#include "core/logger.h"

namespace qx3d {
namespace {

constexpr int32_t kSizeStep = 64;  // framebuffers grow in steps, so a swaying avatar does not reallocate

// The samples per pixel of multisampling (Antialiasing::kMultisample).
constexpr GLsizei kSamples = 4;

// The edge-smoothing pass's search along an edge: at most this many steps
// each way (the shader's step lengths reach 20 pixels with 8). A uniform
// rather than a constant, so that the shader compiler keeps it a loop that
// ends once every pixel of a block has found its edge's ends, instead of
// unrolling it into steps that every pixel pays for.
constexpr int kEdgeSearchSteps = 8;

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

int32_t RoundUp(int32_t value) { return (value + kSizeStep - 1) / kSizeStep * kSizeStep; }

std::string GlErrorText(const char* what, GLenum status) {
    char text[96];
    std::snprintf(text, sizeof(text), "%s (GL error 0x%04x)", what, static_cast<unsigned>(status));
    return text;
}

// An RGBA colour texture (linear filtering, for the edge-smoothing pass to
// read) in a framebuffer with a depth buffer, or a depth and stencil buffer
// (the pass's output, where the stencil marks the edges); when multisampled,
// drawn into multisampled buffers of its own and resolved into the texture.
// Grown, never shrunk: only its lower left width x height is in use in a
// frame.
class RenderTarget {
public:
    explicit RenderTarget(bool with_stencil) : with_stencil_(with_stencil) {}

    // Makes sure the target holds at least width x height with `samples`
    // samples (0: single-sampled); kOk or kErrGl.
    int32_t Reserve(int32_t width, int32_t height, GLsizei samples, std::string* error) {
        if (width <= width_ && height <= height_ && samples == samples_ && fbo_ != 0) return kOk;
        const int32_t grown_width = RoundUp(width > width_ ? width : width_);
        const int32_t grown_height = RoundUp(height > height_ ? height : height_);
        Release();
        width_ = grown_width;
        height_ = grown_height;
        samples_ = samples;
        glGenTextures(1, &color_);
        glBindTexture(GL_TEXTURE_2D, color_);
        glTexStorage2D(GL_TEXTURE_2D, 1, GL_RGBA8, width_, height_);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
        glBindTexture(GL_TEXTURE_2D, 0);
        glGenFramebuffers(1, &fbo_);
        glBindFramebuffer(GL_FRAMEBUFFER, fbo_);
        glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, color_, 0);
        const GLenum depth_format = with_stencil_ ? GL_DEPTH24_STENCIL8 : GL_DEPTH_COMPONENT24;
        const GLenum depth_attachment = with_stencil_ ? GL_DEPTH_STENCIL_ATTACHMENT : GL_DEPTH_ATTACHMENT;
        if (samples_ == 0) {
            glGenRenderbuffers(1, &depth_);
            glBindRenderbuffer(GL_RENDERBUFFER, depth_);
            glRenderbufferStorage(GL_RENDERBUFFER, depth_format, width_, height_);
            glFramebufferRenderbuffer(GL_FRAMEBUFFER, depth_attachment, GL_RENDERBUFFER, depth_);
        }
        bool complete = glCheckFramebufferStatus(GL_FRAMEBUFFER) == GL_FRAMEBUFFER_COMPLETE;
        if (samples_ > 0 && complete) {
            glGenFramebuffers(1, &ms_fbo_);
            glGenRenderbuffers(1, &ms_color_);
            glGenRenderbuffers(1, &depth_);
            glBindRenderbuffer(GL_RENDERBUFFER, ms_color_);
            glRenderbufferStorageMultisample(GL_RENDERBUFFER, samples_, GL_RGBA8, width_, height_);
            glBindRenderbuffer(GL_RENDERBUFFER, depth_);
            glRenderbufferStorageMultisample(GL_RENDERBUFFER, samples_, depth_format, width_, height_);
            glBindFramebuffer(GL_FRAMEBUFFER, ms_fbo_);
            glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_RENDERBUFFER, ms_color_);
            glFramebufferRenderbuffer(GL_FRAMEBUFFER, depth_attachment, GL_RENDERBUFFER, depth_);
            complete = glCheckFramebufferStatus(GL_FRAMEBUFFER) == GL_FRAMEBUFFER_COMPLETE;
        }
        if (!complete) {
            *error = "a drawing framebuffer is incomplete";
            Release();
            return kErrGl;
        }
        const GLenum status = glGetError();
        if (status != GL_NO_ERROR) {
            *error = GlErrorText("allocating framebuffers", status);
            Release();
            return kErrGl;
        }
        return kOk;
    }

    // For drawing: the multisampled buffers when there are any.
    void Bind(int32_t width, int32_t height) const {
        glBindFramebuffer(GL_FRAMEBUFFER, ms_fbo_ != 0 ? ms_fbo_ : fbo_);
        glViewport(0, 0, width, height);
        glScissor(0, 0, width, height);
    }

    // Resolves the multisamples (when there are any) into the texture and
    // leaves its framebuffer bound.
    void Resolve(int32_t width, int32_t height) const {
        if (ms_fbo_ != 0) {
            glBindFramebuffer(GL_READ_FRAMEBUFFER, ms_fbo_);
            glBindFramebuffer(GL_DRAW_FRAMEBUFFER, fbo_);
            glBlitFramebuffer(0, 0, width, height, 0, 0, width, height, GL_COLOR_BUFFER_BIT, GL_NEAREST);
        }
        glBindFramebuffer(GL_FRAMEBUFFER, fbo_);
    }

    void BindForReading() const { glBindFramebuffer(GL_READ_FRAMEBUFFER, fbo_); }

    GLuint texture() const { return color_; }
    int32_t width() const { return width_; }
    int32_t height() const { return height_; }

    void Release() {
        const GLuint framebuffers[] = {fbo_, ms_fbo_};
        for (GLuint f : framebuffers) {
            if (f != 0) glDeleteFramebuffers(1, &f);
        }
        const GLuint renderbuffers[] = {depth_, ms_color_};
        for (GLuint b : renderbuffers) {
            if (b != 0) glDeleteRenderbuffers(1, &b);
        }
        if (color_ != 0) glDeleteTextures(1, &color_);
        fbo_ = ms_fbo_ = color_ = ms_color_ = depth_ = 0;
        width_ = height_ = 0;
    }

private:
    bool with_stencil_;
    GLuint fbo_ = 0, ms_fbo_ = 0, color_ = 0, ms_color_ = 0, depth_ = 0;
    int32_t width_ = 0, height_ = 0;
    GLsizei samples_ = 0;
};

// A program of the edge-smoothing pass and its uniforms.
struct EdgeProgram {
    GLuint program = 0;
    GLint inverse_size = -1, limit = -1;
};

class GlBackend final : public DrawBackend {
public:
    explicit GlBackend(const BackendOptions& options) : options_(options) {}

    ~GlBackend() override {
        if (context_ == nullptr) return;
        CurrentContextScope current(*context_);
        if (!current.ok()) return;  // destroying the context frees the objects anyway
        for (GpuModel& m : models_) m.Release();
        drawn_.Release();
        smoothed_.Release();
        copied_.Release();
        if (background_ != 0) glDeleteTextures(1, &background_);
        if (uniforms_.joints_buffer != 0) glDeleteBuffers(1, &uniforms_.joints_buffer);
        if (mesh_program_ != 0) glDeleteProgram(mesh_program_);
        if (background_program_ != 0) glDeleteProgram(background_program_);
        if (smooth_.program != 0) glDeleteProgram(smooth_.program);
        if (mark_.program != 0) glDeleteProgram(mark_.program);
        if (silhouette_program_ != 0) glDeleteProgram(silhouette_program_);
        if (layer_program_ != 0) glDeleteProgram(layer_program_);
        if (line_vao_ != 0) glDeleteVertexArrays(1, &line_vao_);
        if (line_buffer_ != 0) glDeleteBuffers(1, &line_buffer_);
        if (empty_vao_ != 0) glDeleteVertexArrays(1, &empty_vao_);
    }

    int32_t Init(std::string* error) {
        int32_t code = CreateGlContext(&context_, error);
        if (code != kOk) return code;
        CurrentContextScope current(*context_);
        if (!current.ok()) {
            *error = "making a new context current failed";
            return kErrEgl;
        }
#ifdef GL_PROGRAM_POINT_SIZE
        // Desktop OpenGL sizes points by the vertex shader's gl_PointSize
        // only when asked (OpenGL ES always does).
        glEnable(GL_PROGRAM_POINT_SIZE);
#endif
        antialiasing_ = options_.antialiasing;
        // The silhouette pass reads the clip positions of the mesh program's
        // vertices back through transform feedback.
        mesh_program_ = BuildProgram(kMeshVertexShader, &kMeshFragmentShader, 1, error,
                                     silhouettes() ? "gl_Position" : nullptr);
        if (mesh_program_ == 0) return kErrGl;
        background_program_ = BuildProgram(kBackgroundVertexShader, kBackgroundFragmentShader, error);
        if (background_program_ == 0) return kErrGl;
        if (silhouettes()) {
            silhouette_program_ = BuildProgram(kSilhouetteVertexShader, kSilhouetteFragmentShader, error);
            if (silhouette_program_ == 0) return kErrGl;
            layer_program_ = BuildProgram(kEdgeSmoothVertexShader, kLayerFragmentShader, error);
            if (layer_program_ == 0) return kErrGl;
            glUseProgram(layer_program_);
            glUniform1i(glGetUniformLocation(layer_program_, "u_layer"), 0);
            glUseProgram(silhouette_program_);
            glUniform1i(glGetUniformLocation(silhouette_program_, "u_drawing"), 0);
            glUniform1f(glGetUniformLocation(silhouette_program_, "u_pull"), kSilhouettePull);
            silhouette_limit_ = glGetUniformLocation(silhouette_program_, "u_limit");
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
        }
        // The pass's programs only where it runs: each costs a handle memory.
        if (antialiasing_ == Antialiasing::kEdgeSmoothing) {
            smooth_.program = BuildProgram(kEdgeSmoothVertexShader, kEdgeSmoothFragmentShader, 1, error);
            if (smooth_.program == 0) return kErrGl;
            mark_.program = BuildProgram(kEdgeSmoothVertexShader, kEdgeMarkFragmentShader, 2, error);
            if (mark_.program == 0) return kErrGl;
        }
        uniforms_.clip_from_model = glGetUniformLocation(mesh_program_, "u_clip_from_model");
        uniforms_.camera_from_model = glGetUniformLocation(mesh_program_, "u_camera_from_model");
        uniforms_.normal_matrix = glGetUniformLocation(mesh_program_, "u_normal_matrix");
        uniforms_.base_color = glGetUniformLocation(mesh_program_, "u_base_color");
        uniforms_.has_texture = glGetUniformLocation(mesh_program_, "u_has_texture");
        uniforms_.lit = glGetUniformLocation(mesh_program_, "u_lit");
        uniforms_.alpha_mode = glGetUniformLocation(mesh_program_, "u_alpha_mode");
        uniforms_.alpha_cutoff = glGetUniformLocation(mesh_program_, "u_alpha_cutoff");
        uniforms_.opacity = glGetUniformLocation(mesh_program_, "u_opacity");
        uniforms_.skinned = glGetUniformLocation(mesh_program_, "u_skinned");
        uniforms_.morph_count = glGetUniformLocation(mesh_program_, "u_morph_count");
        uniforms_.morph_target = glGetUniformLocation(mesh_program_, "u_morph_target");
        uniforms_.morph_weight = glGetUniformLocation(mesh_program_, "u_morph_weight");
        uniforms_.morph_vertices = glGetUniformLocation(mesh_program_, "u_morph_vertices");
        glUniformBlockBinding(mesh_program_, glGetUniformBlockIndex(mesh_program_, "Joints"), 0);
        glGenBuffers(1, &uniforms_.joints_buffer);
        glBindBuffer(GL_UNIFORM_BUFFER, uniforms_.joints_buffer);
        glBufferData(GL_UNIFORM_BUFFER, static_cast<GLsizeiptr>(kMaxJoints * sizeof(Mat4)), nullptr, GL_DYNAMIC_DRAW);
        light_direction_ = glGetUniformLocation(mesh_program_, "u_light_direction");
        light_color_ = glGetUniformLocation(mesh_program_, "u_light_color");
        ambient_ = glGetUniformLocation(mesh_program_, "u_ambient");
        eye_ = glGetUniformLocation(mesh_program_, "u_eye");
        glUseProgram(mesh_program_);
        glUniform1i(glGetUniformLocation(mesh_program_, "u_texture"), 0);
        glUniform1i(glGetUniformLocation(mesh_program_, "u_morphs"), 1);
        glUseProgram(background_program_);
        glUniform1i(glGetUniformLocation(background_program_, "u_frame"), 0);
        for (EdgeProgram* p : {&smooth_, &mark_}) {
            if (p->program == 0) continue;
            glUseProgram(p->program);
            glUniform1i(glGetUniformLocation(p->program, "u_layer"), 0);
            glUniform1i(glGetUniformLocation(p->program, "u_search_steps"), kEdgeSearchSteps);
            p->inverse_size = glGetUniformLocation(p->program, "u_inverse_size");
            p->limit = glGetUniformLocation(p->program, "u_limit");
        }
        glGenVertexArrays(1, &empty_vao_);
        GLint max_samples = 0;
        glGetIntegerv(GL_MAX_SAMPLES, &max_samples);
        if (antialiasing_ == Antialiasing::kMultisample) samples_ = max_samples >= kSamples ? kSamples : max_samples;
        char method[32] = "none";
        if (antialiasing_ == Antialiasing::kEdgeSmoothing) std::snprintf(method, sizeof(method), "edge-smoothing pass");
        if (silhouettes()) std::snprintf(method, sizeof(method), "silhouette edges");
        if (samples_ > 0) std::snprintf(method, sizeof(method), "%dx multisampling", static_cast<int>(samples_));
        Log(kLogInfo, "create_handle", "%s context: %s, %s, antialiasing: %s", context_->ApiName(),
            reinterpret_cast<const char*>(glGetString(GL_RENDERER)),
            reinterpret_cast<const char*>(glGetString(GL_VERSION)), method);
        const GLenum status = glGetError();
        if (status != GL_NO_ERROR) {
            *error = GlErrorText("setting up the context", status);
            return kErrGl;
        }
        return kOk;
    }

    int32_t Upload(const Model& model, int32_t* id, std::string* error) override {
        CurrentContextScope current(*context_);
        if (!current.ok()) {
            *error = "making the context current failed";
            return kErrEgl;
        }
        GpuModel gpu;
        if (!gpu.Upload(model, silhouettes(), error)) return kErrGl;
        size_t slot = 0;
        while (slot < models_.size() && in_use_[slot]) ++slot;
        if (slot == models_.size()) {
            models_.emplace_back();
            in_use_.push_back(false);
        }
        models_[slot] = std::move(gpu);
        in_use_[slot] = true;
        if (silhouettes()) {
            const int32_t code = ReserveLines(error);
            if (code != kOk) {
                models_[slot].Release();
                in_use_[slot] = false;
                return code;
            }
        }
        *id = static_cast<int32_t>(slot);
        return kOk;
    }

    void Release(int32_t id) override {
        if (id < 0 || static_cast<size_t>(id) >= models_.size() || !in_use_[static_cast<size_t>(id)]) return;
        CurrentContextScope current(*context_);
        if (current.ok()) models_[static_cast<size_t>(id)].Release();
        in_use_[static_cast<size_t>(id)] = false;
    }

    int32_t DrawFullFrame(const DrawRequest& request, std::string* error) override {
        CurrentContextScope current(*context_);
        if (!current.ok()) {
            *error = "making the context current failed";
            return kErrEgl;
        }
        const int32_t code = RenderFullFrame(request, error);
        return code != kOk ? code : CheckDrawn(error);
    }

    int32_t DrawLayer(const DrawRequest& request, uint8_t* layer, std::string* error) override {
        CurrentContextScope current(*context_);
        if (!current.ok()) {
            *error = "making the context current failed";
            return kErrEgl;
        }
        const int32_t code = DrawRegionLayer(request, layer, error);
        return code != kOk ? code : CheckDrawn(error);
    }

private:
    static int32_t CheckDrawn(std::string* error) {
        const GLenum status = glGetError();
        if (status != GL_NO_ERROR) {
            *error = GlErrorText("drawing the frame", status);
            return kErrGl;
        }
        return kOk;
    }

    // The avatar alone over the region, smoothed (unless antialiasing is
    // off) and read back into `layer`.
    int32_t DrawRegionLayer(const DrawRequest& request, uint8_t* layer, std::string* error) {
        const PixelRect& r = request.region;
        const int32_t code = ReserveTargets(r.width, r.height, false, error);
        if (code != kOk) return code;
        const Mat4 clip_from_camera = RegionCrop(r, request.shape) * request.projection;
        const size_t lines = silhouettes() ? FindSilhouettes(request, clip_from_camera, r.width, r.height) : 0;
        drawn_.Bind(r.width, r.height);
        glEnable(GL_SCISSOR_TEST);
        glClearColor(0.0f, 0.0f, 0.0f, 0.0f);
        glClearDepthf(1.0f);
        glDepthMask(GL_TRUE);
        glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
        DrawModels(request, clip_from_camera);
        if (smoothing()) {
            SmoothRegionEdges(r.width, r.height);
        } else if (silhouettes()) {
            DrawSilhouettes(r.width, r.height, lines);
        } else {
            drawn_.Resolve(r.width, r.height);
        }
        glPixelStorei(GL_PACK_ALIGNMENT, 4);
        glReadPixels(0, 0, r.width, r.height, GL_RGBA, GL_UNSIGNED_BYTE, layer);
        return kOk;
    }

    bool smoothing() const { return antialiasing_ == Antialiasing::kEdgeSmoothing; }
    bool silhouettes() const { return antialiasing_ == Antialiasing::kSilhouette; }

    // The edge-smoothing pass writes into a second target; the silhouette
    // pass reads a copy of the drawing, and in the full-frame path blends
    // its layer over the background in the second.
    int32_t ReserveTargets(int32_t width, int32_t height, bool full_frame, std::string* error) {
        int32_t code = drawn_.Reserve(width, height, samples_, error);
        if (code == kOk && silhouettes()) code = copied_.Reserve(width, height, 0, error);
        if (code != kOk || !(smoothing() || (silhouettes() && full_frame))) return code;
        return smoothed_.Reserve(width, height, 0, error);
    }

    // Room for the silhouette lines of every model uploaded, drawn once
    // each, in memory and in the lines' buffer: sized here, never on the
    // frame path.
    int32_t ReserveLines(std::string* error) {
        size_t needed = 0;
        for (size_t i = 0; i < models_.size(); ++i) {
            if (in_use_[i]) needed += models_[i].MaxSilhouetteVertices();
        }
        if (needed <= lines_.size()) return kOk;
        lines_.resize(needed);
        glBindBuffer(GL_ARRAY_BUFFER, line_buffer_);
        glBufferData(GL_ARRAY_BUFFER, static_cast<GLsizeiptr>(needed * sizeof(SilhouetteVertex)), nullptr,
                     GL_STREAM_DRAW);
        glBindBuffer(GL_ARRAY_BUFFER, 0);
        const GLenum status = glGetError();
        if (status != GL_NO_ERROR) {
            *error = GlErrorText("allocating the silhouette lines", status);
            return kErrGl;
        }
        return kOk;
    }

    // The silhouette edges of every item drawn, as lines for a viewport of
    // width x height, into lines_; returns how many line vertices. Runs
    // before the drawing, so that reading the clip positions back waits for
    // their vertex work only.
    size_t FindSilhouettes(const DrawRequest& request, const Mat4& clip_from_camera, int32_t width, int32_t height) {
        UseMeshProgram(request);
        size_t written = 0;
        for (size_t i = 0; i < request.item_count; ++i) {
            const DrawItem& item = request.items[i];
            const size_t slot = static_cast<size_t>(item.model);
            if (item.model < 0 || slot >= models_.size() || !in_use_[slot] || item.pose == nullptr) continue;
            written += models_[slot].FindSilhouettes(uniforms_, clip_from_camera, item.transform, *item.pose,
                                                     static_cast<float>(width), static_cast<float>(height),
                                                     lines_.data() + written, lines_.size() - written);
        }
        return written;
    }

    // The silhouette lines over the drawing in drawn_ (its depth buffer as
    // the models left it), each pixel they cross blended with its neighbour
    // across the edge, both read from a copy of the drawing: the avatar
    // alone over transparency, in the region path and the full-frame path
    // alike.
    void DrawSilhouettes(int32_t width, int32_t height, size_t line_vertices) {
        if (line_vertices == 0) {
            drawn_.Resolve(width, height);
            return;
        }
        copied_.Bind(width, height);
        drawn_.BindForReading();
        glBlitFramebuffer(0, 0, width, height, 0, 0, width, height, GL_COLOR_BUFFER_BIT, GL_NEAREST);
        drawn_.Bind(width, height);
        glEnable(GL_DEPTH_TEST);
        glDepthFunc(GL_LEQUAL);
        glDepthMask(GL_FALSE);
        glDisable(GL_BLEND);
        glUseProgram(silhouette_program_);
        glUniform2f(silhouette_limit_, static_cast<float>(width), static_cast<float>(height));
        glActiveTexture(GL_TEXTURE0);
        glBindTexture(GL_TEXTURE_2D, copied_.texture());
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
        drawn_.Resolve(width, height);
    }

    // The drawing copied as it is into the second target, the pixels on
    // edges marked in its stencil by a first, cheap run of the pass, and
    // only those rewritten by the whole pass: a software rasteriser skips
    // the blocks of pixels that the stencil test rejects, and the pass's
    // search along edges is too dear to pay for every pixel.
    void SmoothRegionEdges(int32_t width, int32_t height) {
        smoothed_.Bind(width, height);
        drawn_.BindForReading();
        glBlitFramebuffer(0, 0, width, height, 0, 0, width, height, GL_COLOR_BUFFER_BIT, GL_NEAREST);
        smoothed_.Bind(width, height);
        glClearStencil(0);
        glStencilMask(0xFF);
        glClear(GL_STENCIL_BUFFER_BIT);
        glDisable(GL_BLEND);
        glEnable(GL_STENCIL_TEST);
        glStencilFunc(GL_ALWAYS, 1, 0xFF);
        glStencilOp(GL_KEEP, GL_KEEP, GL_REPLACE);
        glColorMask(GL_FALSE, GL_FALSE, GL_FALSE, GL_FALSE);
        SmoothEdges(width, height, mark_);
        glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
        glStencilFunc(GL_EQUAL, 1, 0xFF);
        glStencilOp(GL_KEEP, GL_KEEP, GL_KEEP);
        SmoothEdges(width, height, smooth_);
        glDisable(GL_STENCIL_TEST);
    }

    // The edge-smoothing pass over the lower left width x height of the
    // drawing, into the framebuffer bound (blended as the caller set it).
    void SmoothEdges(int32_t width, int32_t height, const EdgeProgram& pass) {
        glDisable(GL_DEPTH_TEST);
        glUseProgram(pass.program);
        glUniform2f(pass.inverse_size, 1.0f / static_cast<float>(drawn_.width()),
                    1.0f / static_cast<float>(drawn_.height()));
        glUniform2f(pass.limit, static_cast<float>(width), static_cast<float>(height));
        DrawOverTarget(drawn_.texture());
    }

    // One triangle over the whole target (the vertex shader makes it from
    // the vertex index) with the program bound, reading `texture` on unit 0.
    void DrawOverTarget(GLuint texture) const {
        glActiveTexture(GL_TEXTURE0);
        glBindTexture(GL_TEXTURE_2D, texture);
        glBindVertexArray(empty_vao_);
        glDrawArrays(GL_TRIANGLES, 0, 3);
        glBindVertexArray(0);
        // Not left bound where the next frame draws into it.
        glBindTexture(GL_TEXTURE_2D, 0);
    }

    // With the edge-smoothing pass the avatar is drawn alone, as in the
    // region path, and its smoothed layer blended over the background by the
    // GPU; otherwise it is drawn straight over the background.
    int32_t RenderFullFrame(const DrawRequest& request, std::string* error) {
        const FrameShape& shape = request.shape;
        const int32_t code = ReserveTargets(shape.width, shape.height, true, error);
        if (code != kOk) return code;
        const GLenum format = shape.channels == 4 ? GL_RGBA : GL_RGB;
        if (background_ == 0 || background_width_ != shape.width || background_height_ != shape.height ||
            background_format_ != format) {
            if (background_ == 0) glGenTextures(1, &background_);
            glBindTexture(GL_TEXTURE_2D, background_);
            glTexImage2D(GL_TEXTURE_2D, 0, format == GL_RGBA ? GL_RGBA8 : GL_RGB8, shape.width, shape.height, 0,
                         format, GL_UNSIGNED_BYTE, nullptr);
            glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
            glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
            glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
            glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
            background_width_ = shape.width;
            background_height_ = shape.height;
            background_format_ = format;
        }
        glActiveTexture(GL_TEXTURE0);
        glBindTexture(GL_TEXTURE_2D, background_);
        glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
        glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, shape.width, shape.height, format, GL_UNSIGNED_BYTE, request.input);

        const size_t lines = silhouettes() ? FindSilhouettes(request, request.projection, shape.width, shape.height) : 0;
        // With either pass the avatar is drawn alone, as in the region path:
        // across a silhouette the neighbour is then the layer's transparency,
        // and the background under the pixel itself shows through.
        const bool alone = smoothing() || silhouettes();
        const RenderTarget& out = alone ? smoothed_ : drawn_;
        out.Bind(shape.width, shape.height);
        glEnable(GL_SCISSOR_TEST);
        glDisable(GL_DEPTH_TEST);
        glDisable(GL_BLEND);
        glUseProgram(background_program_);
        DrawOverTarget(background_);
        drawn_.Bind(shape.width, shape.height);
        glClearColor(0.0f, 0.0f, 0.0f, 0.0f);
        glClearDepthf(1.0f);
        glDepthMask(GL_TRUE);
        glClear(alone ? GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT : GL_DEPTH_BUFFER_BIT);
        DrawModels(request, request.projection);
        if (silhouettes()) {
            DrawSilhouettes(shape.width, shape.height, lines);
            smoothed_.Bind(shape.width, shape.height);
            glDisable(GL_DEPTH_TEST);
            glEnable(GL_BLEND);
            glBlendFunc(GL_ONE, GL_ONE_MINUS_SRC_ALPHA);
            glUseProgram(layer_program_);
            DrawOverTarget(drawn_.texture());
        } else if (smoothing()) {
            smoothed_.Bind(shape.width, shape.height);
            glEnable(GL_BLEND);
            glBlendFunc(GL_ONE, GL_ONE_MINUS_SRC_ALPHA);
            SmoothEdges(shape.width, shape.height, smooth_);
        } else {
            drawn_.Resolve(shape.width, shape.height);
        }

        const size_t bytes = static_cast<size_t>(shape.width) * static_cast<size_t>(shape.height) * 4;
        if (readback_.size() < bytes) readback_.resize(bytes);
        glPixelStorei(GL_PACK_ALIGNMENT, 4);
        glReadPixels(0, 0, shape.width, shape.height, GL_RGBA, GL_UNSIGNED_BYTE, readback_.data());
        // Rows come bottom first; the frame wants them top first.
        const size_t channels = static_cast<size_t>(shape.channels);
        for (int32_t row = 0; row < shape.height; ++row) {
            const uint8_t* s = readback_.data() + static_cast<size_t>(shape.height - 1 - row) * shape.width * 4;
            uint8_t* d = request.output + static_cast<size_t>(row) * shape.width * channels;
            if (channels == 4) {
                std::memcpy(d, s, static_cast<size_t>(shape.width) * 4);
            } else {
                for (int32_t col = 0; col < shape.width; ++col, s += 4, d += 3) {
                    d[0] = s[0];
                    d[1] = s[1];
                    d[2] = s[2];
                }
            }
        }
        return kOk;
    }

    void DrawModels(const DrawRequest& request, const Mat4& clip_from_camera) {
        glEnable(GL_DEPTH_TEST);
        glDepthFunc(GL_LESS);
        glEnable(GL_BLEND);
        glBlendFunc(GL_ONE, GL_ONE_MINUS_SRC_ALPHA);  // premultiplied colour
        UseMeshProgram(request);
        for (size_t i = 0; i < request.item_count; ++i) {
            const DrawItem& item = request.items[i];
            const size_t slot = static_cast<size_t>(item.model);
            if (item.model < 0 || slot >= models_.size() || !in_use_[slot] || item.pose == nullptr) continue;
            models_[slot].Draw(uniforms_, clip_from_camera, item.transform, *item.pose, item.tint);
        }
    }

    void UseMeshProgram(const DrawRequest& request) {
        glUseProgram(mesh_program_);
        glBindBufferBase(GL_UNIFORM_BUFFER, 0, uniforms_.joints_buffer);
        const Vec3 l = request.light_direction;
        glUniform3f(light_direction_, l.x, l.y, l.z);
        glUniform3f(light_color_, request.light_color[0], request.light_color[1], request.light_color[2]);
        glUniform1f(ambient_, request.ambient);
        glUniform3f(eye_, request.eye.x, request.eye.y, request.eye.z);
    }

    BackendOptions options_;
    std::unique_ptr<GlContext> context_;
    GLuint mesh_program_ = 0, background_program_ = 0, empty_vao_ = 0;
    Antialiasing antialiasing_ = Antialiasing::kNone;
    GLsizei samples_ = 0;  // of the drawing: 0 unless multisampling
    EdgeProgram smooth_;  // every pixel written, smoothed where on an edge
    EdgeProgram mark_;    // its first part alone, for SmoothRegionEdges' stencil
    GLuint silhouette_program_ = 0, layer_program_ = 0, line_vao_ = 0, line_buffer_ = 0;
    GLint silhouette_limit_ = -1;
    GLfloat line_width_ = 1.0f;
    std::vector<SilhouetteVertex> lines_;  // sized at upload
    MeshUniforms uniforms_;
    GLint light_direction_ = -1, light_color_ = -1, ambient_ = -1, eye_ = -1;
    std::vector<GpuModel> models_;  // by the ids Upload gives
    std::vector<bool> in_use_;
    RenderTarget drawn_{false};    // the models, single-sampled
    RenderTarget smoothed_{true};  // the edge-smoothing pass's output, or the full frame under silhouettes
    RenderTarget copied_{false};   // the copy of the drawing that the silhouette pass reads
    std::vector<uint8_t> readback_;  // grown, never shrunk
    GLuint background_ = 0;
    int32_t background_width_ = 0, background_height_ = 0;
    GLenum background_format_ = 0;
};

}  // namespace

int32_t CreateDrawBackend(const BackendOptions& options, std::unique_ptr<DrawBackend>* backend,
                          std::string* error) {
    std::unique_ptr<GlBackend> gl(new GlBackend(options));
    const int32_t code = gl->Init(error);
    if (code != kOk) return code;
    *backend = std::move(gl);
    return kOk;
}

}  // namespace qx3d
