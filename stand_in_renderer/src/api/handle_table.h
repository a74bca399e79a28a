// The live renderer handles. A handle is the address of a RendererHandle;
// every call checks it against this table first, so a stale or foreign
// value gives a code instead of a crash. The lock is held only for the
// lookup, never while a handle renders, so handles render concurrently.
#ifndef QX3D_API_HANDLE_TABLE_H
#define QX3D_API_HANDLE_TABLE_H

namespace qx3d {

class RendererHandle;

bool RegisterHandle(RendererHandle* renderer);
// The renderer behind `handle`, or null when it is not a live handle.
RendererHandle* FindHandle(void* handle);
// Removes the handle and returns its renderer (null when unknown); the
// caller then owns and deletes it.
RendererHandle* UnregisterHandle(void* handle);

}  // namespace qx3d

#endif
