/*
 * A recording test double of the renderer library. It is built as its own
 * libQX3DAvatar.so / QX3DAvatar.dll and exports, beside the five renderer
 * functions, this control interface for tests.
 *
 * Every renderer call is recorded with its arguments (and a copy of the
 * create block), in order, on any thread. A test chooses the result codes of
 * the next calls and whether create writes a handle, and can make the double
 * emit log lines through the callback the entry registered, on the calling
 * thread or on a thread of the double's own.
 *
 * Handles are distinct nonzero values. The double counts protocol faults:
 * a call with a 0 or unknown handle, a second destroy of a handle, a render
 * of a destroyed handle.
 */
#ifndef QX_RENDERER_DOUBLE_H
#define QX_RENDERER_DOUBLE_H

#include <stdint.h>

#include "qx_avatar3d.h"

#if defined(_WIN32)
#if defined(QX3D_BUILDING_RENDERER)
#define QXD_API __declspec(dllexport)
#else
#define QXD_API __declspec(dllimport)
#endif
#else
#define QXD_API __attribute__((visibility("default")))
#endif

#ifdef __cplusplus
extern "C" {
#endif

enum qxd_call_kind { QXD_CREATE = 1, QXD_LOAD_ASSET = 2, QXD_RENDER = 3, QXD_DESTROY = 4, QXD_SET_LOG_CALLBACK = 5 };

typedef struct qxd_call {
    int32_t kind;
    int32_t result;                         /* what the double returned */
    void* handle;                           /* handle argument; for create: the handle written, or 0 */
    void** handle_slot;                     /* create: the slot address passed */
    const uint8_t* input;                   /* render */
    uint8_t* output;                        /* render */
    int32_t format, shape0, shape1, shape2; /* render */
    qx_avatar3d_log_callback log_callback;  /* set_log_callback */
    int32_t log_level;                      /* set_log_callback */
    uint32_t thread_id;                     /* the calling thread */
} qxd_call;

/* Forgets every recorded call, queued result and fault; handles already
 * handed out stay known (an entry instance may still hold one). Keeps the
 * registered log callback (it is registered once per process). */
QXD_API void qxd_reset(void);

/* Recording on (default) or off; with it off calls are only counted, which
 * keeps benchmarks free of the double's own costs. */
QXD_API void qxd_set_recording(int32_t on);

QXD_API int32_t qxd_call_count(void);
/* Copies call i; 0 on success, -1 when i is out of range. */
QXD_API int32_t qxd_get_call(int32_t index, qxd_call* out);
/* load_asset texts of call i (dir, file name), valid until qxd_reset; NULL
 * for another kind of call. */
QXD_API const char* qxd_call_dir(int32_t index);
QXD_API const char* qxd_call_file_name(int32_t index);
/* create: the 4240-byte block as passed, valid until qxd_reset; NULL otherwise. */
QXD_API const uint8_t* qxd_call_create_block(int32_t index);
/* Number of calls of one kind, counted also with recording off. */
QXD_API int64_t qxd_count_of(int32_t kind);

/* Queues the result of the next call of one kind; when the queue is empty
 * the kind's default result is returned (0 unless set). */
QXD_API void qxd_push_result(int32_t kind, int32_t result);
QXD_API void qxd_set_default_result(int32_t kind, int32_t result);
/* Whether a create that returns 0 writes a handle (default 1). */
QXD_API void qxd_set_create_writes_handle(int32_t on);
/* Whether a successful render changes the frame: each of the
 * shape0*shape1*shape2 bytes is incremented by one (default 1). */
QXD_API void qxd_set_render_marks_frame(int32_t on);

/* Handles created and not yet destroyed. */
QXD_API int32_t qxd_live_handle_count(void);
/* Protocol faults seen since the last reset. */
QXD_API int32_t qxd_fault_count(void);

/* qx_avatar3d_set_log_callback calls since the process started (not reset). */
QXD_API int32_t qxd_log_registrations_in_process(void);
/* The callback and level last registered through qx_avatar3d_set_log_callback. */
QXD_API qx_avatar3d_log_callback qxd_registered_log_callback(void);
/* Emits a log line through the registered callback on the calling thread;
 * -1 when none is registered. */
QXD_API int32_t qxd_emit_log(const char* line);
/* Emits a log line from a new thread of the double's own, waits for it, and
 * stores that thread's id; -1 when none is registered. */
QXD_API int32_t qxd_emit_log_on_own_thread(const char* line, uint32_t* thread_id);

/* The operating system's id of the calling thread, as the double records it. */
QXD_API uint32_t qxd_current_thread_id(void);

#ifdef __cplusplus
}
#endif

#endif
