// EGL on Mesa's surfaceless platform: one process-wide display (initialised
// with the first handle and kept) and one OpenGL ES 3 context per handle,
// made current only for the duration of a call.
#ifndef QX3D_BACKEND_EGL_CONTEXT_H
#define QX3D_BACKEND_EGL_CONTEXT_H

#include <EGL/egl.h>

#include <cstdint>
#include <string>

#include "backend/gl/gl_context.h"

namespace qx3d {

class EglContext final : public GlContext {
public:
    EglContext() = default;
    ~EglContext() override;
    EglContext(const EglContext&) = delete;
    EglContext& operator=(const EglContext&) = delete;

    // kOk or kErrEgl with the reason in `error`.
    int32_t Create(std::string* error);

    bool MakeCurrent() override;
    void RestorePrevious() override;
    const char* ApiName() const override { return "OpenGL ES"; }

private:
    EGLDisplay display_ = EGL_NO_DISPLAY;
    EGLContext context_ = EGL_NO_CONTEXT;
    // What MakeCurrent found current.
    EGLDisplay previous_display_ = EGL_NO_DISPLAY;
    EGLContext previous_context_ = EGL_NO_CONTEXT;
    EGLSurface previous_draw_ = EGL_NO_SURFACE;
    EGLSurface previous_read_ = EGL_NO_SURFACE;
};

}  // namespace qx3d

#endif
