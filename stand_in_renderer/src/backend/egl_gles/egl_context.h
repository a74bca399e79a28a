// EGL on Mesa's surfaceless platform: one process-wide display (initialised
// with the first handle and kept) and one OpenGL ES 3 context per handle,
// made current only for the duration of a call.
#ifndef QX3D_BACKEND_EGL_CONTEXT_H
#define QX3D_BACKEND_EGL_CONTEXT_H

#include <EGL/egl.h>

#include <cstdint>
#include <string>

namespace qx3d {

class EglContext {
public:
    EglContext() = default;
    ~EglContext();
    EglContext(const EglContext&) = delete;
    EglContext& operator=(const EglContext&) = delete;

    // kOk or kErrEgl with the reason in `error`.
    int32_t Create(std::string* error);

    EGLDisplay display() const { return display_; }
    EGLContext context() const { return context_; }

private:
    EGLDisplay display_ = EGL_NO_DISPLAY;
    EGLContext context_ = EGL_NO_CONTEXT;
};

// Makes a context current on the calling thread for one scope and puts back
// whatever was current before (a host may have its own context on the same
// thread).
class CurrentContextScope {
public:
    explicit CurrentContextScope(const EglContext& context);
    ~CurrentContextScope();
    CurrentContextScope(const CurrentContextScope&) = delete;
    CurrentContextScope& operator=(const CurrentContextScope&) = delete;
    bool ok() const { return ok_; }

private:
    EGLDisplay display_;
    EGLDisplay previous_display_;
    EGLContext previous_context_;
    EGLSurface previous_draw_;
    EGLSurface previous_read_;
    bool ok_ = false;
};

}  // namespace qx3d

#endif
