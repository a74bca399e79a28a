/*
 * Allocates and frees the framebuffers of a drawing target and resolves multisampled drawing into
 * its texture. A frame calls Reserve, then Bind, draws, then Resolve, after which the texture
 * holds the picture. With samples, drawing goes to ms_fbo_ with its own colour and depth buffers,
 * and fbo_ holds just the texture; without, fbo_ carries both texture and depth. A zero fbo_ means
 * that nothing is allocated.
 */
#include "backend/gl/render_target.h"

#include "backend/gl/gl_error.h"
#include "core/error_codes.h"

namespace qx3d {
namespace {

constexpr int32_t kSizeStep = 64;  // framebuffers grow in steps, so a swaying avatar does not reallocate

// Integer division drops the remainder: 65 gives 128 / 64 * 64 = 128, while 64 gives 127 / 64 * 64
// = 64.
int32_t RoundUp(int32_t value) { return (value + kSizeStep - 1) / kSizeStep * kSizeStep; }

}  // namespace

int32_t RenderTarget::Reserve(int32_t width, int32_t height, GLsizei samples, std::string* error) {
    if (width <= width_ && height <= height_ && samples == samples_ && fbo_ != 0) return kOk;
    // Each axis keeps the larger of the old and the new size, so alternating wide and tall
    // requests settle. A 640 x 512 target asked for 700 x 300 becomes 704 x 512. Worked out before
    // Release, which zeroes width_ and height_.
    const int32_t grown_width = RoundUp(width > width_ ? width : width_);
    const int32_t grown_height = RoundUp(height > height_ ? height : height_);
    Release();
    width_ = grown_width;
    height_ = grown_height;
    samples_ = samples;
    glGenTextures(1, &color_);
    glBindTexture(GL_TEXTURE_2D, color_);
    // Storage from glTexStorage2D is immutable, so growing takes a new texture.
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
        // Must have the texture's format, GL_RGBA8: OpenGL ES 3.0 rejects a multisample resolve
        // between different formats.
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
    // Storage calls report failures such as lack of memory only here. An error left pending by an
    // earlier GL call would also be picked up and fail the reservation.
    const GLenum status = glGetError();
    if (status != GL_NO_ERROR) {
        *error = GlErrorText("allocating framebuffers", status);
        Release();
        return kErrGl;
    }
    return kOk;
}

void RenderTarget::Resolve(int32_t width, int32_t height) const {
    if (ms_fbo_ != 0) {
        glBindFramebuffer(GL_READ_FRAMEBUFFER, ms_fbo_);
        glBindFramebuffer(GL_DRAW_FRAMEBUFFER, fbo_);
        // Resolves colour alone; depth and stencil stay in the multisampled buffers. Source and
        // destination rectangles are equal, as OpenGL ES 3.0 demands of a multisample resolve.
        glBlitFramebuffer(0, 0, width, height, 0, 0, width, height, GL_COLOR_BUFFER_BIT, GL_NEAREST);
    }
    glBindFramebuffer(GL_FRAMEBUFFER, fbo_);
}

void RenderTarget::Release() {
    const GLuint framebuffers[] = {fbo_, ms_fbo_};
    for (GLuint f : framebuffers) {
        if (f != 0) glDeleteFramebuffers(1, &f);
    }
    const GLuint renderbuffers[] = {depth_, ms_color_};
    for (GLuint b : renderbuffers) {
        if (b != 0) glDeleteRenderbuffers(1, &b);
    }
    if (color_ != 0) glDeleteTextures(1, &color_);
    // Zeroed names make a second Release do nothing. samples_ keeps its value, but the fbo_ test
    // in Reserve still forces a new allocation.
    fbo_ = ms_fbo_ = color_ = ms_color_ = depth_ = 0;
    width_ = height_ = 0;
}

}  // namespace qx3d
