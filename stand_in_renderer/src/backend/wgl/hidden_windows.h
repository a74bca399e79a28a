// Hidden windows whose device contexts the WGL contexts are made current
// on. A Windows window belongs to the thread that made it and dies with
// that thread, while a handle may be created on one of the host's threads
// and used on others after it ended: so one thread of the renderer's own
// makes every window (and answers their messages), for as long as any is
// in use, and its windows outlive the threads of the host.
#ifndef QX3D_BACKEND_WGL_HIDDEN_WINDOWS_H
#define QX3D_BACKEND_WGL_HIDDEN_WINDOWS_H

#include <windows.h>

#include <string>

namespace qx3d {

// A new hidden window with a device context of its own (CS_OWNDC), or null
// with the reason in `error`.
HWND AcquireHiddenWindow(std::string* error);

// Destroys a window of AcquireHiddenWindow; the last one stops the thread.
void ReleaseHiddenWindow(HWND window);

}  // namespace qx3d

#endif
