// The five exported functions. Each checks its arguments, finds the handle
// in the table and hands over to it (an InlineHandle drawing here, or a
// WorkerHandle whose worker process draws); no C++ exception crosses into
// the caller.
#include <exception>
#include <memory>
#include <new>

#include "api/handle_table.h"
#include "core/error_codes.h"
#include "core/logger.h"
#include "handle/handle_factory.h"
#include "handle/renderer_handle.h"
#include "qx_avatar3d.h"

using qx3d::Log;
using qx3d::LogFailure;
using qx3d::RendererHandle;

namespace {

// Whatever the body returns becomes the exported function's result, and an exception becomes the
// code that LogFailure hands back. The bad_alloc clause has to stand before the std::exception
// one, its base class, or it would not be reached.
template <typename Body>
int32_t Guarded(const char* where, Body body) {
    try {
        return body();
    } catch (const std::bad_alloc&) {
        return LogFailure(qx3d::kErrInternal, where, "out of memory");
    } catch (const std::exception& e) {
        return LogFailure(qx3d::kErrInternal, where, "unexpected failure: %s", e.what());
    } catch (...) {
        return LogFailure(qx3d::kErrInternal, where, "unexpected failure");
    }
}

// A null handle skips the table and ends like one the table doesn't hold: logged under the
// caller's name, null returned. The pointer is only borrowed, as the table's entry stays in place.
RendererHandle* Lookup(void* handle, const char* where) {
    RendererHandle* renderer = handle != nullptr ? qx3d::FindHandle(handle) : nullptr;
    if (renderer == nullptr) LogFailure(qx3d::kErrUnknownHandle, where, "unknown handle %p", handle);
    return renderer;
}

}  // namespace

extern "C" {

QX3D_API int32_t qx_avatar3d_create_handle(void** handle, const AvatarCreateParam* param) {
    return Guarded("create_handle", [&]() -> int32_t {
        // Both pointers are checked before either is used; when both are null, the message names
        // the handle slot.
        if (handle == nullptr || param == nullptr) {
            return LogFailure(qx3d::kErrArgument, "create_handle", "null %s",
                              handle == nullptr ? "handle slot" : "parameter block");
        }
        std::unique_ptr<RendererHandle> renderer;
        const int32_t code = qx3d::CreateRendererHandle(*param, &renderer);
        if (code != qx3d::kOk) return code;
        // The unique_ptr owns the renderer until registration has succeeded. A return before the
        // release therefore deletes it and leaves the caller's handle slot unwritten.
        if (!qx3d::RegisterHandle(renderer.get())) return qx3d::kErrInternal;
        *handle = renderer.release();
        Log(qx3d::kLogInfo, "create_handle", "handle %p created", *handle);
        return qx3d::kOk;
    });
}

QX3D_API int32_t qx_avatar3d_load_asset(void* handle, const char* dir, const char* file_name) {
    return Guarded("load_asset", [&]() -> int32_t {
        RendererHandle* renderer = Lookup(handle, "load_asset");
        // Lookup has already logged the failure, so only the code is left to return.
        if (renderer == nullptr) return qx3d::kErrUnknownHandle;
        // The two strings aren't checked here; LoadPendants gets them as the caller passed them,
        // null included.
        return renderer->LoadPendants(dir, file_name);
    });
}

QX3D_API int32_t qx_avatar3d_render(void* handle, const uint8_t* input, uint8_t* output, int32_t format, int32_t shape0,
                                    int32_t shape1, int32_t shape2) {
    return Guarded("render", [&]() -> int32_t {
        RendererHandle* renderer = Lookup(handle, "render");
        if (renderer == nullptr) return qx3d::kErrUnknownHandle;
        return renderer->Render(input, output, format, shape0, shape1, shape2);
    });
}

QX3D_API int32_t qx_avatar3d_destroy_handle(void* handle) {
    return Guarded("destroy_handle", [&]() -> int32_t {
        // Taking the handle out of the table comes first, so later lookups no longer find it, and
        // ownership moves to this unique_ptr. The renderer is deleted when the lambda returns,
        // after the log line below has read its frame count.
        std::unique_ptr<RendererHandle> renderer(handle != nullptr ? qx3d::UnregisterHandle(handle) : nullptr);
        if (renderer == nullptr) {
            return LogFailure(qx3d::kErrUnknownHandle, "destroy_handle", "unknown handle %p", handle);
        }
        Log(qx3d::kLogInfo, "destroy_handle", "handle %p destroyed after %llu frame(s)", handle,
            static_cast<unsigned long long>(renderer->frames_rendered()));
        return qx3d::kOk;
    });
}

QX3D_API int32_t qx_avatar3d_set_log_callback(qx_avatar3d_log_callback callback, int32_t level) {
    // A level out of range still installs the callback, at the nearest end of the range, and the
    // code tells the caller that the level was changed: -5 sets level 0 and returns kErrArgument.
    if (level < 0 || level > qx3d::kLogDebug) {
        qx3d::SetLogSink(callback, level < 0 ? 0 : qx3d::kLogDebug);
        return qx3d::kErrArgument;
    }
    qx3d::SetLogSink(callback, level);
    return qx3d::kOk;
}

}  // extern "C"
