// The five exported functions, the record formatter PrintLog and the
// default sink with the host's callback; log_record.cpp assembles the
// record itself.
//
// Every exported function catches everything: no C++ exception crosses the C
// boundary into the host.
#define QX_AVATAR_RC_ENTRY_BUILDING 1
#include "qx_avatar_rc_entry.h"

#include <atomic>
#include <cstdarg>
#include <cstdio>
#include <new>

#include "entry_log.h"
#include "log_record.h"
#include "qx_avatar_remotecalc_entry_impl.h"

using QX_AVATAR_RC::kLogFailure;
using QX_AVATAR_RC::kLogProgress;
using QX_AVATAR_RC::QXAvatarRemoteEntryImpl;

// The host's callback, shared by every entry instance. Stored whole by
// QXAvatarEntrySetLogCallback and loaded whole, once per record, by the sink;
// no ordering beyond that is needed.
static std::atomic<LogCallback> g_log_callback{nullptr};

static void DefaultLogSink(int32_t level, const char* record) {
    // Loaded once into a local, so a callback cleared by another thread between the test and the
    // call cannot lead to a call through null.
    const LogCallback callback = g_log_callback.load(std::memory_order_relaxed);
    if (callback != nullptr) {
        callback(level, record);
        return;
    }
    // The record brings its own CR LF unless it was cut, so this newline normally leaves an empty
    // line between records.
    std::fprintf(stdout, "level:%d|%s\n", level, record);
    std::fflush(stdout);
}

// The text points into the record on this stack frame. It is gone once the sink returns, so a
// callback must copy what it wants to keep.
void PrintLog(const char* tag, const char* format, int32_t level, const char* file,
              const char* function, int32_t line, ...) {
    QX_AVATAR_RC::LogRecord record;
    va_list args;
    va_start(args, line);
    const char* text = QX_AVATAR_RC::AssembleRecord(record, tag, format, file, function, line, args);
    va_end(args);
    DefaultLogSink(level, text);
}

extern "C" {

// Null sends the records back to stdout. A thread that has already loaded the previous callback
// may still call it after this returns, so that function must stay callable.
QX_AVATAR_RC_ENTRY_API int32_t QXAvatarEntrySetLogCallback(LogCallback callback) {
    g_log_callback.store(callback, std::memory_order_relaxed);
    return 0;
}

// The handle is written as the last step, so a call that returns -1 leaves *entry_handle as it
// was. On success the caller holds the instance until it passes the handle to QXAvatarEntryUninit.
QX_AVATAR_RC_ENTRY_API int32_t QXAvatarEntryInit(const void* init_record, void** entry_handle) {
    try {
        if (init_record == nullptr || entry_handle == nullptr) {
            QX_ENTRY_LOG(kLogFailure, "QXAvatarEntryInit",
                         "init refused, init_record:%s entry_handle:%s",
                         init_record == nullptr ? "null" : "set",
                         entry_handle == nullptr ? "null" : "set");
            return -1;
        }
        // The text lies inside the init record at a fixed offset, not behind a pointer stored
        // there, and must be NUL-terminated because %s reads up to the NUL.
        const char* custom_param =
            static_cast<const char*>(init_record) + QX_AVATAR_INIT_CUSTOM_PARAM_OFFSET;
        QX_ENTRY_LOG(kLogProgress, "QXAvatarEntryInit", "init, custom_param:%s", custom_param);

        // With nothrow a failed allocation gives null and can be logged; an exception from the
        // constructor still ends in the catch below.
        QXAvatarRemoteEntryImpl* instance = new (std::nothrow) QXAvatarRemoteEntryImpl();
        if (instance == nullptr) {
            QX_ENTRY_LOG(kLogFailure, "QXAvatarEntryInit",
                         "init failed, cannot allocate the entry instance");
            return -1;
        }
        instance->Init(init_record);
        *entry_handle = instance;
        return 0;
    } catch (...) {
        return -1;
    }
}

QX_AVATAR_RC_ENTRY_API int32_t QXAvatarEntryUninit(void* entry_handle) {
    try {
        if (entry_handle == nullptr) {
            QX_ENTRY_LOG(kLogFailure, "QXAvatarEntryUninit", "uninit refused, entry_handle is null");
            return -1;
        }
        // The cast checks nothing: the handle must be the very pointer that QXAvatarEntryInit
        // stored.
        QXAvatarRemoteEntryImpl* instance = static_cast<QXAvatarRemoteEntryImpl*>(entry_handle);
        instance->Uninit();
        // The handle is dead from here on, and no other thread may still be inside a call that
        // uses it.
        delete instance;
        return 0;
    } catch (...) {
        return -1;
    }
}

QX_AVATAR_RC_ENTRY_API int32_t QXAvatarEntryDoProcess(void* entry_handle, void* reserved,
                                                      void** frames) {
    try {
        if (entry_handle == nullptr) {
            QX_ENTRY_LOG(kLogFailure, "QXAvatarEntryDoProcess",
                         "process refused, entry_handle is null");
            return -1;
        }
        // Only the handle is checked here; reserved and frames go to the instance as they came,
        // and its result is returned unchanged.
        return static_cast<QXAvatarRemoteEntryImpl*>(entry_handle)->DoProcess(reserved, frames);
    } catch (...) {
        return -1;
    }
}

QX_AVATAR_RC_ENTRY_API int32_t QXAvatarEntryUpdateRuntimeParam(void* entry_handle,
                                                               const char* json_text) {
    try {
        if (entry_handle == nullptr) {
            QX_ENTRY_LOG(kLogFailure, "QXAvatarEntryUpdateRuntimeParam",
                         "update runtime param refused, entry_handle is null");
            return -1;
        }
        return static_cast<QXAvatarRemoteEntryImpl*>(entry_handle)->UpdateRuntimeParam(json_text);
    } catch (...) {
        // An exception gives 12 here, where the other handlers give -1; a null handle still gives
        // -1, so the two cases stay apart.
        return 12;
    }
}

}  // extern "C"
