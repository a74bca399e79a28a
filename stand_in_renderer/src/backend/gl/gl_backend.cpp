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
//
// This file puts the pieces together, each in a file of its own: the
// targets drawn into (render_target.h), the models (uploaded_models.h) and
// the pass that draws them (mesh_pass.h), the antialiasing passes
// (silhouette_pass.h, edge_smoothing_pass.h, or multisampled targets), and
// the full-frame path's upload and readback (full_frame_transfer.h).
#include <cstdio>
#include <memory>
#include <string>

#include "backend/draw_backend.h"
#include "backend/gl/edge_smoothing_pass.h"
#include "backend/gl/full_frame_transfer.h"
#include "backend/gl/gl_api.h"
#include "backend/gl/gl_context.h"
#include "backend/gl/gl_error.h"
#include "backend/gl/mesh_pass.h"
#include "backend/gl/render_target.h"
#include "backend/gl/screen_triangle.h"
#include "backend/gl/shaders.h"
#include "backend/gl/silhouette_pass.h"
#include "backend/gl/uploaded_models.h"
#include "core/error_codes.h"
#include "core/frame_plan.h"
#include "core/logger.h"

namespace qx3d {
namespace {

// The samples per pixel of multisampling (Antialiasing::kMultisample).
constexpr GLsizei kSamples = 4;

class GlBackend final : public DrawBackend {
public:
    explicit GlBackend(const BackendOptions& options) : options_(options) {}

    ~GlBackend() override {
        if (context_ == nullptr) return;
        CurrentContextScope current(*context_);
        if (!current.ok()) return;  // destroying the context frees the objects anyway
        models_.ReleaseAll();
        drawn_.Release();
        smoothed_.Release();
        copied_.Release();
        frame_.Release();
        mesh_.Release();
        if (background_program_ != 0) glDeleteProgram(background_program_);
        smoothing_.Release();
        silhouettes_.Release();
        triangle_.Release();
    }

    // The context, then the programs of the passes the antialiasing method
    // needs (each costs a handle memory), then the line in the log.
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
        // The silhouette pass reads the clip positions of the mesh program's
        // vertices back through transform feedback.
        code = mesh_.Create(silhouettes(), error);
        if (code == kOk) code = CreateBackgroundProgram(error);
        if (code == kOk && silhouettes()) code = silhouettes_.Create(error);
        if (code == kOk && smoothing()) code = smoothing_.Create(error);
        if (code != kOk) return code;
        triangle_.Create();
        GLint max_samples = 0;
        glGetIntegerv(GL_MAX_SAMPLES, &max_samples);
        if (options_.antialiasing == Antialiasing::kMultisample) {
            samples_ = max_samples >= kSamples ? kSamples : max_samples;
        }
        LogContext();
        return CheckGlError("setting up the context", error);
    }

    int32_t Upload(const Model& model, int32_t* id, std::string* error) override {
        CurrentContextScope current(*context_);
        if (!current.ok()) {
            *error = "making the context current failed";
            return kErrEgl;
        }
        GpuModel gpu;
        if (!gpu.Upload(model, silhouettes(), error)) return kErrGl;
        const int32_t added = models_.Add(std::move(gpu));
        if (silhouettes()) {
            const int32_t code = silhouettes_.Reserve(models_, error);
            if (code != kOk) {
                models_.Remove(added, true);
                return code;
            }
        }
        *id = added;
        return kOk;
    }

    void Release(int32_t id) override {
        if (!models_.Holds(id)) return;
        CurrentContextScope current(*context_);
        models_.Remove(id, current.ok());
    }

    int32_t DrawFullFrame(const DrawRequest& request, std::string* error) override {
        CurrentContextScope current(*context_);
        if (!current.ok()) {
            *error = "making the context current failed";
            return kErrEgl;
        }
        const int32_t code = RenderFullFrame(request, error);
        return code != kOk ? code : CheckGlError("drawing the frame", error);
    }

    int32_t DrawLayer(const DrawRequest& request, uint8_t* layer, std::string* error) override {
        CurrentContextScope current(*context_);
        if (!current.ok()) {
            *error = "making the context current failed";
            return kErrEgl;
        }
        const int32_t code = DrawRegionLayer(request, layer, error);
        return code != kOk ? code : CheckGlError("drawing the frame", error);
    }

private:
    bool smoothing() const { return options_.antialiasing == Antialiasing::kEdgeSmoothing; }
    bool silhouettes() const { return options_.antialiasing == Antialiasing::kSilhouette; }

    int32_t CreateBackgroundProgram(std::string* error) {
        background_program_ = BuildProgram(kBackgroundVertexShader, kBackgroundFragmentShader, error);
        if (background_program_ == 0) return kErrGl;
        glUseProgram(background_program_);
        glUniform1i(glGetUniformLocation(background_program_, "u_frame"), 0);
        return kOk;
    }

    // The context's API, renderer and version, and the antialiasing method.
    void LogContext() const {
        char method[32] = "none";
        if (smoothing()) std::snprintf(method, sizeof(method), "edge-smoothing pass");
        if (silhouettes()) std::snprintf(method, sizeof(method), "silhouette edges");
        if (samples_ > 0) std::snprintf(method, sizeof(method), "%dx multisampling", static_cast<int>(samples_));
        Log(kLogInfo, "create_handle", "%s context: %s, %s, antialiasing: %s", context_->ApiName(),
            reinterpret_cast<const char*>(glGetString(GL_RENDERER)),
            reinterpret_cast<const char*>(glGetString(GL_VERSION)), method);
    }

    // The avatar alone over the region, smoothed (unless antialiasing is
    // off) and read back into `layer`.
    int32_t DrawRegionLayer(const DrawRequest& request, uint8_t* layer, std::string* error) {
        const PixelRect& r = request.region;
        const int32_t code = ReserveTargets(r.width, r.height, false, error);
        if (code != kOk) return code;
        const Mat4 clip_from_camera = RegionCrop(r, request.shape) * request.projection;
        const size_t lines =
            silhouettes() ? silhouettes_.Find(request, mesh_, models_, clip_from_camera, r.width, r.height) : 0;
        drawn_.Bind(r.width, r.height);
        glEnable(GL_SCISSOR_TEST);
        glClearColor(0.0f, 0.0f, 0.0f, 0.0f);
        glClearDepthf(1.0f);
        glDepthMask(GL_TRUE);
        glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
        mesh_.Draw(request, clip_from_camera, models_);
        if (smoothing()) {
            smoothing_.SmoothRegion(drawn_, smoothed_, triangle_, r.width, r.height);
        } else if (silhouettes()) {
            silhouettes_.Draw(drawn_, copied_, r.width, r.height, lines);
        } else {
            drawn_.Resolve(r.width, r.height);
        }
        glPixelStorei(GL_PACK_ALIGNMENT, 4);
        glReadPixels(0, 0, r.width, r.height, GL_RGBA, GL_UNSIGNED_BYTE, layer);
        return kOk;
    }

    // The edge-smoothing pass writes into a second target; the silhouette
    // pass reads a copy of the drawing, and in the full-frame path blends
    // its layer over the background in the second.
    int32_t ReserveTargets(int32_t width, int32_t height, bool full_frame, std::string* error) {
        int32_t code = drawn_.Reserve(width, height, samples_, error);
        if (code == kOk && silhouettes()) code = copied_.Reserve(width, height, 0, error);
        if (code != kOk || !(smoothing() || (silhouettes() && full_frame))) return code;
        return smoothed_.Reserve(width, height, 0, error);
    }

    // With either pass the avatar is drawn alone, as in the region path, and
    // its antialiased layer blended over the background by the GPU;
    // otherwise it is drawn straight over the background.
    int32_t RenderFullFrame(const DrawRequest& request, std::string* error) {
        const FrameShape& shape = request.shape;
        const int32_t code = ReserveTargets(shape.width, shape.height, true, error);
        if (code != kOk) return code;
        frame_.Upload(shape, request.input);

        const size_t lines =
            silhouettes() ? silhouettes_.Find(request, mesh_, models_, request.projection, shape.width, shape.height)
                          : 0;
        // Across a silhouette the neighbour is then the layer's
        // transparency, and the background under the pixel itself shows
        // through.
        const bool alone = smoothing() || silhouettes();
        const RenderTarget& out = alone ? smoothed_ : drawn_;
        out.Bind(shape.width, shape.height);
        glEnable(GL_SCISSOR_TEST);
        glDisable(GL_DEPTH_TEST);
        glDisable(GL_BLEND);
        glUseProgram(background_program_);
        triangle_.Draw(frame_.background());
        drawn_.Bind(shape.width, shape.height);
        glClearColor(0.0f, 0.0f, 0.0f, 0.0f);
        glClearDepthf(1.0f);
        glDepthMask(GL_TRUE);
        glClear(alone ? GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT : GL_DEPTH_BUFFER_BIT);
        mesh_.Draw(request, request.projection, models_);
        if (silhouettes()) {
            silhouettes_.Draw(drawn_, copied_, shape.width, shape.height, lines);
            smoothed_.Bind(shape.width, shape.height);
            silhouettes_.BlendLayer(drawn_, triangle_);
        } else if (smoothing()) {
            smoothed_.Bind(shape.width, shape.height);
            glEnable(GL_BLEND);
            glBlendFunc(GL_ONE, GL_ONE_MINUS_SRC_ALPHA);
            smoothing_.Smooth(drawn_, triangle_, shape.width, shape.height);
        } else {
            drawn_.Resolve(shape.width, shape.height);
        }
        frame_.ReadBack(shape, request.output);
        return kOk;
    }

    BackendOptions options_;
    std::unique_ptr<GlContext> context_;
    MeshPass mesh_;
    GLuint background_program_ = 0;
    SilhouettePass silhouettes_;
    EdgeSmoothingPass smoothing_;
    ScreenTriangle triangle_;
    GLsizei samples_ = 0;  // of the drawing: 0 unless multisampling
    UploadedModels models_;
    RenderTarget drawn_{false};    // the models, single-sampled
    RenderTarget smoothed_{true};  // the edge-smoothing pass's output, or the full frame under silhouettes
    RenderTarget copied_{false};   // the copy of the drawing that the silhouette pass reads
    FullFrameTransfer frame_;
};

}  // namespace

int32_t CreateDrawBackend(const BackendOptions& options, std::unique_ptr<DrawBackend>* backend, std::string* error) {
    std::unique_ptr<GlBackend> gl(new GlBackend(options));
    const int32_t code = gl->Init(error);
    if (code != kOk) return code;
    *backend = std::move(gl);
    return kOk;
}

}  // namespace qx3d
