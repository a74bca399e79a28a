// The platform's OpenGL context behind the shared GL backend: EGL with
// OpenGL ES 3 on Linux (egl_gles/), WGL with desktop OpenGL 3.3 core on
// Windows (wgl/). The backend draws only into framebuffer objects of its
// own, so a context needs no surface that is ever shown.
#ifndef QX3D_BACKEND_GL_GL_CONTEXT_H
#define QX3D_BACKEND_GL_GL_CONTEXT_H

#include <cstdint>
#include <memory>
#include <string>

namespace qx3d {

class GlContext {
public:
    virtual ~GlContext() = default;

    // Makes the context current on the calling thread, remembering what was
    // current before (a host may have its own context on the same thread).
    virtual bool MakeCurrent() = 0;
    // Puts back what MakeCurrent found.
    virtual void RestorePrevious() = 0;

    // For the log: the API of the context ("OpenGL ES", "OpenGL").
    virtual const char* ApiName() const = 0;
};

// One context for one handle; kOk, or kErrEgl with what is missing in
// `error` (no display, no context of the needed version).
int32_t CreateGlContext(std::unique_ptr<GlContext>* context, std::string* error);

// Current for one scope; whatever was current before comes back after it.
class CurrentContextScope {
public:
    explicit CurrentContextScope(GlContext& context) : context_(context), ok_(context.MakeCurrent()) {}
    ~CurrentContextScope() { context_.RestorePrevious(); }
    CurrentContextScope(const CurrentContextScope&) = delete;
    CurrentContextScope& operator=(const CurrentContextScope&) = delete;
    bool ok() const { return ok_; }

private:
    GlContext& context_;
    bool ok_;
};

}  // namespace qx3d

#endif
