// A drawing target of the GL backend: an RGBA colour texture (linear
// filtering, for the edge-smoothing pass to read) in a framebuffer with a
// depth buffer, or a depth and stencil buffer (the pass's output, where the
// stencil marks the edges); when multisampled, drawn into multisampled
// buffers of its own and resolved into the texture. Grown, never shrunk:
// only its lower left width x height is in use in a frame.
#ifndef QX3D_BACKEND_GL_RENDER_TARGET_H
#define QX3D_BACKEND_GL_RENDER_TARGET_H

#include <cstdint>
#include <string>

#include "backend/gl/gl_api.h"

namespace qx3d {

class RenderTarget {
public:
    explicit RenderTarget(bool with_stencil) : with_stencil_(with_stencil) {}

    // Makes sure the target holds at least width x height with `samples`
    // samples (0: single-sampled); kOk or kErrGl.
    int32_t Reserve(int32_t width, int32_t height, GLsizei samples, std::string* error);

    // For drawing: the multisampled buffers when there are any.
    void Bind(int32_t width, int32_t height) const {
        glBindFramebuffer(GL_FRAMEBUFFER, ms_fbo_ != 0 ? ms_fbo_ : fbo_);
        glViewport(0, 0, width, height);
        glScissor(0, 0, width, height);
    }

    // Resolves the multisamples (when there are any) into the texture and
    // leaves its framebuffer bound.
    void Resolve(int32_t width, int32_t height) const;

    void BindForReading() const { glBindFramebuffer(GL_READ_FRAMEBUFFER, fbo_); }

    GLuint texture() const { return color_; }
    int32_t width() const { return width_; }
    int32_t height() const { return height_; }

    void Release();

private:
    bool with_stencil_;
    GLuint fbo_ = 0, ms_fbo_ = 0, color_ = 0, ms_color_ = 0, depth_ = 0;
    int32_t width_ = 0, height_ = 0;
    GLsizei samples_ = 0;
};

}  // namespace qx3d

#endif
