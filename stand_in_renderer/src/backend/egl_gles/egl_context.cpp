/*
 * Finds and initialises the process's EGL display, makes OpenGL ES 3 contexts on it that need no
 * surface, and switches them in and out of the calling thread. Create must succeed before
 * MakeCurrent is of use, and each MakeCurrent is paired with a RestorePrevious, since there is
 * room to remember only one earlier binding. CreateGlContext wraps these steps for callers that
 * know only the GlContext interface. Failures in making a context come back as kErrEgl with a
 * text.
 */
#include "egl_context.h"

#include <EGL/eglext.h>

#include <cstdio>
#include <cstring>
#include <memory>
#include <mutex>

#include "core/error_codes.h"

namespace qx3d {
namespace {

// The display is shared by every handle. It is initialised with the first
// context and then kept for the life of the process: terminating it would
// unload the driver (and with llvmpipe its compiled shaders), which every
// re-created handle would then pay for again.
std::mutex g_display_lock;
EGLDisplay g_display = EGL_NO_DISPLAY;

// Matches whole names in the space-separated list, where a bare strstr would also accept a longer
// name: "EGL_KHR_image" is found inside "EGL_KHR_image_base", but the next character is '_', so
// the search goes on behind it. A null list, which a failed eglQueryString gives, counts as having
// no extensions.
bool HasExtension(const char* list, const char* name) {
    if (list == nullptr) return false;
    const size_t n = std::strlen(name);
    for (const char* p = std::strstr(list, name); p != nullptr; p = std::strstr(p + n, name)) {
        if ((p == list || p[-1] == ' ') && (p[n] == ' ' || p[n] == '\0')) return true;
    }
    return false;
}

// eglGetError also resets the thread's error, so this has to run straight after the failed call,
// before another EGL call.
std::string EglErrorText(const char* what) {
    char text[96];
    std::snprintf(text, sizeof(text), "%s failed (EGL error 0x%04x)", what, static_cast<unsigned>(eglGetError()));
    return text;
}

int32_t AcquireDisplay(EGLDisplay* out, std::string* error) {
    // Held through initialisation too, so that two threads making their first contexts don't both
    // set up the display.
    std::lock_guard<std::mutex> guard(g_display_lock);
    if (g_display != EGL_NO_DISPLAY) {
        *out = g_display;
        return kOk;
    }
    EGLDisplay display = EGL_NO_DISPLAY;
    // Client extensions are asked for without a display, as they decide how to get one. Where EGL
    // can't answer, the result is null and the default display below is tried.
    const char* client = eglQueryString(EGL_NO_DISPLAY, EGL_EXTENSIONS);
    if (HasExtension(client, "EGL_MESA_platform_surfaceless")) {
        auto get_platform_display =
            reinterpret_cast<PFNEGLGETPLATFORMDISPLAYEXTPROC>(eglGetProcAddress("eglGetPlatformDisplayEXT"));
        if (get_platform_display != nullptr) {
            display = get_platform_display(EGL_PLATFORM_SURFACELESS_MESA, EGL_DEFAULT_DISPLAY, nullptr);
        }
    }
    if (display == EGL_NO_DISPLAY) display = eglGetDisplay(EGL_DEFAULT_DISPLAY);
    if (display == EGL_NO_DISPLAY) {
        *error = "no EGL display (neither the surfaceless platform nor a default display)";
        return kErrEgl;
    }
    EGLint major = 0, minor = 0;
    if (!eglInitialize(display, &major, &minor)) {
        *error = EglErrorText("eglInitialize");
        return kErrEgl;
    }
    // Stored only once initialised, so a failed attempt leaves the next caller to try again.
    g_display = display;
    *out = display;
    return kOk;
}

}  // namespace

EglContext::~EglContext() {
    if (context_ != EGL_NO_CONTEXT) eglDestroyContext(display_, context_);
}

int32_t EglContext::Create(std::string* error) {
    int32_t code = AcquireDisplay(&display_, error);
    if (code != kOk) return code;
    const char* extensions = eglQueryString(display_, EGL_EXTENSIONS);
    // MakeCurrent binds the context with no draw or read surface, which EGL permits only with this
    // extension.
    if (!HasExtension(extensions, "EGL_KHR_surfaceless_context")) {
        *error = "the EGL display cannot make a context current without a surface";
        return kErrEgl;
    }
    if (!eglBindAPI(EGL_OPENGL_ES_API)) {
        *error = EglErrorText("eglBindAPI(OpenGL ES)");
        return kErrEgl;
    }
    EGLConfig config = nullptr;  // EGL_NO_CONFIG_KHR
    // Without this extension a context needs a real config. eglChooseConfig can succeed with no
    // match, hence the check of count as well.
    if (!HasExtension(extensions, "EGL_KHR_no_config_context")) {
        const EGLint attributes[] = {EGL_RENDERABLE_TYPE, EGL_OPENGL_ES3_BIT, EGL_NONE};
        EGLint count = 0;
        if (!eglChooseConfig(display_, attributes, &config, 1, &count) || count < 1) {
            *error = "no EGL config for OpenGL ES 3";
            return kErrEgl;
        }
    }
    const EGLint context_attributes[] = {EGL_CONTEXT_MAJOR_VERSION, 3, EGL_CONTEXT_MINOR_VERSION, 0, EGL_NONE};
    context_ = eglCreateContext(display_, config, EGL_NO_CONTEXT, context_attributes);
    if (context_ == EGL_NO_CONTEXT) {
        *error = EglErrorText("eglCreateContext(OpenGL ES 3.0)");
        return kErrEgl;
    }
    return kOk;
}

// The earlier binding is recorded before the switch replaces it, so RestorePrevious may also
// follow a MakeCurrent that failed, as WarmUpDrawing does.
bool EglContext::MakeCurrent() {
    previous_display_ = eglGetCurrentDisplay();
    previous_context_ = eglGetCurrentContext();
    previous_draw_ = eglGetCurrentSurface(EGL_DRAW);
    previous_read_ = eglGetCurrentSurface(EGL_READ);
    return eglMakeCurrent(display_, EGL_NO_SURFACE, EGL_NO_SURFACE, context_) == EGL_TRUE;
}

void EglContext::RestorePrevious() {
    // If nothing was current before, the thread is left without a context, released through this
    // object's own display.
    if (previous_context_ != EGL_NO_CONTEXT && previous_display_ != EGL_NO_DISPLAY) {
        eglMakeCurrent(previous_display_, previous_draw_, previous_read_, previous_context_);
    } else {
        eglMakeCurrent(display_, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
    }
}

// The caller's pointer is set only on success; on failure the new EglContext is deleted here.
int32_t CreateGlContext(std::unique_ptr<GlContext>* context, std::string* error) {
    std::unique_ptr<EglContext> egl(new EglContext());
    const int32_t code = egl->Create(error);
    if (code != kOk) return code;
    *context = std::move(egl);
    return kOk;
}

}  // namespace qx3d
