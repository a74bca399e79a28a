#include "worker/driver_warm_up.h"

#include <EGL/egl.h>
#include <EGL/eglext.h>

#include <cstring>

namespace qx3d {

void WarmUpDriver() {
    // The same choice of display the drawing code makes: the surfaceless
    // platform when the client library offers it.
    const char* client = eglQueryString(EGL_NO_DISPLAY, EGL_EXTENSIONS);
    EGLDisplay display = EGL_NO_DISPLAY;
    if (client != nullptr && std::strstr(client, "EGL_MESA_platform_surfaceless") != nullptr) {
        auto get_platform_display =
            reinterpret_cast<PFNEGLGETPLATFORMDISPLAYEXTPROC>(eglGetProcAddress("eglGetPlatformDisplayEXT"));
        if (get_platform_display != nullptr) {
            display = get_platform_display(EGL_PLATFORM_SURFACELESS_MESA, EGL_DEFAULT_DISPLAY, nullptr);
        }
    }
    if (display == EGL_NO_DISPLAY) display = eglGetDisplay(EGL_DEFAULT_DISPLAY);
    if (display == EGL_NO_DISPLAY) return;
    EGLint major = 0, minor = 0;
    eglInitialize(display, &major, &minor);
}

}  // namespace qx3d
