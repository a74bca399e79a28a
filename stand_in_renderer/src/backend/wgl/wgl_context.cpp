// WGL with desktop OpenGL 3.3 core: one context per handle, on a hidden
// window's device context of its own (hidden_windows.h), made current only
// for the duration of a call. The backend draws into framebuffer objects;
// the window is never shown nor drawn into.
//
// A context of OpenGL 3.0 or later can only be asked for through
// wglCreateContextAttribsARB, which the driver hands out once a first, legacy
// context is current. Without it (opengl32.dll's own OpenGL 1.1, on a machine
// without a GPU driver), or when the driver refuses 3.3 core, the create
// fails with the version the legacy context offers.
#include <windows.h>

#include <GL/gl.h>
#include <GL/wglext.h>

#include <memory>

#include "backend/draw_backend.h"
#include "backend/gl/gl_context.h"
#include "backend/gl/gl_version.h"
#include "backend/wgl/gl_functions.h"
#include "backend/wgl/hidden_windows.h"
#include "core/error_codes.h"

namespace qx3d {
namespace {

std::string WindowsErrorText(const char* what) {
    return std::string(what) + " failed (Windows error " + std::to_string(GetLastError()) + ")";
}

const char* GlText(GLenum name) { return reinterpret_cast<const char*>(glGetString(name)); }

class WglContext final : public GlContext {
public:
    WglContext() = default;
    ~WglContext() override {
        if (context_ != nullptr) wglDeleteContext(context_);
        if (window_ != nullptr) ReleaseHiddenWindow(window_);
    }
    WglContext(const WglContext&) = delete;
    WglContext& operator=(const WglContext&) = delete;

    int32_t Create(std::string* error) {
        window_ = AcquireHiddenWindow(error);
        if (window_ == nullptr) return kErrEgl;
        dc_ = GetDC(window_);  // the window's own (CS_OWNDC), valid as long as it
        if (dc_ == nullptr) {
            *error = WindowsErrorText("GetDC");
            return kErrEgl;
        }
        PIXELFORMATDESCRIPTOR format{};
        format.nSize = sizeof(format);
        format.nVersion = 1;
        format.dwFlags = PFD_DRAW_TO_WINDOW | PFD_SUPPORT_OPENGL | PFD_DOUBLEBUFFER;
        format.iPixelType = PFD_TYPE_RGBA;
        format.cColorBits = 32;
        format.cAlphaBits = 8;
        format.cDepthBits = 24;
        format.cStencilBits = 8;
        format.iLayerType = PFD_MAIN_PLANE;
        const int chosen = ChoosePixelFormat(dc_, &format);
        if (chosen == 0 || !SetPixelFormat(dc_, chosen, &format)) {
            *error = WindowsErrorText("choosing an OpenGL pixel format (ChoosePixelFormat, SetPixelFormat)");
            return kErrEgl;
        }
        previous_dc_ = wglGetCurrentDC();
        previous_context_ = wglGetCurrentContext();
        const int32_t code = CreateCoreContext(error);
        RestorePrevious();
        return code;
    }

    bool MakeCurrent() override {
        previous_dc_ = wglGetCurrentDC();
        previous_context_ = wglGetCurrentContext();
        return wglMakeCurrent(dc_, context_) == TRUE;
    }

    void RestorePrevious() override {
        if (previous_context_ != nullptr && previous_dc_ != nullptr) {
            wglMakeCurrent(previous_dc_, previous_context_);
        } else {
            wglMakeCurrent(nullptr, nullptr);
        }
    }

    const char* ApiName() const override { return "OpenGL"; }

private:
    // The legacy context first, then through it the 3.3 core one; leaves
    // the new context current.
    int32_t CreateCoreContext(std::string* error) {
        HGLRC legacy = wglCreateContext(dc_);
        if (legacy == nullptr || !wglMakeCurrent(dc_, legacy)) {
            *error = WindowsErrorText("wglCreateContext");
            if (legacy != nullptr) wglDeleteContext(legacy);
            return kErrEgl;
        }
        const auto create_attribs = reinterpret_cast<PFNWGLCREATECONTEXTATTRIBSARBPROC>(
            reinterpret_cast<void*>(wglGetProcAddress("wglCreateContextAttribsARB")));
        if (create_attribs != nullptr) {
            // Not forward-compatible: silhouette lines 2 pixels wide need
            // glLineWidth above 1, which that mode forbids.
            const int attributes[] = {WGL_CONTEXT_MAJOR_VERSION_ARB,
                                      kNeededGlMajor,
                                      WGL_CONTEXT_MINOR_VERSION_ARB,
                                      kNeededGlMinor,
                                      WGL_CONTEXT_PROFILE_MASK_ARB,
                                      WGL_CONTEXT_CORE_PROFILE_BIT_ARB,
                                      0};
            context_ = create_attribs(dc_, nullptr, attributes);
        }
        if (context_ == nullptr) {
            // What the driver offers instead, in the words of its legacy context.
            CheckDesktopGlVersion(GlText(GL_VERSION), GlText(GL_RENDERER), error);
            wglMakeCurrent(nullptr, nullptr);
            wglDeleteContext(legacy);
            return kErrEgl;
        }
        wglMakeCurrent(nullptr, nullptr);
        wglDeleteContext(legacy);
        if (!wglMakeCurrent(dc_, context_)) {
            *error = WindowsErrorText("wglMakeCurrent of the OpenGL 3.3 context");
            return kErrEgl;
        }
        const int32_t code = CheckDesktopGlVersion(GlText(GL_VERSION), GlText(GL_RENDERER), error);
        if (code != kOk) return code;
        return LoadGlFunctions(error) ? kOk : kErrEgl;
    }

    HWND window_ = nullptr;
    HDC dc_ = nullptr;
    HGLRC context_ = nullptr;
    // What MakeCurrent found current.
    HDC previous_dc_ = nullptr;
    HGLRC previous_context_ = nullptr;
};

}  // namespace

int32_t CreateGlContext(std::unique_ptr<GlContext>* context, std::string* error) {
    std::unique_ptr<WglContext> wgl(new WglContext());
    const int32_t code = wgl->Create(error);
    if (code != kOk) return code;
    *context = std::move(wgl);
    return kOk;
}

// Windows handles draw in the calling process: no worker waits ahead of a
// handle, so there is nothing to start early.
void WarmUpDrawing() {}

}  // namespace qx3d
