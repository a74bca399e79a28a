/*
 * qx_avatar_rc_entry: draws a 3D avatar into video frames, in place.
 *
 * The public interface for hosts, usable from C and C++. The library exports
 * exactly the five functions below (undecorated names, C linkage) and nothing
 * else. Files: libqx_avatar_rc_entry.so (Linux), qx_avatar_rc_entry.dll
 * (Windows x64); either needs the renderer library QX3DAvatar beside it or on
 * the library search path.
 *
 * Order of calls
 *   QXAvatarEntrySetLogCallback   any time, from any thread; process-wide.
 *   QXAvatarEntryInit             creates an entry instance and its handle.
 *   QXAvatarEntryUpdateRuntimeParam / QXAvatarEntryDoProcess
 *                                 any number of times, in any order.
 *   QXAvatarEntryUninit           the last call on a handle.
 *
 * Threads
 *   The library starts no thread and takes no lock. Calls on one entry handle
 *   must come one at a time (from any thread); calls on different handles may
 *   run at the same time. Records are delivered on the thread that emitted
 *   them: the caller's thread, or the renderer's thread for renderer lines.
 *
 * Results
 *   0 is success. -1 is a failure of an instance operation (the log record of
 *   level 3 says why). QXAvatarEntryUpdateRuntimeParam returns 12 for a text
 *   that is not a usable JSON parameter text. No C++ exception ever leaves
 *   these functions.
 *
 * Log records
 *   Every event is one record, formatted as
 *     "Www Mmm dd hh:mm:ss yyyy\n|<tag>|<thread id>|<file>:<line>|<function>|<message>\r\n"
 *   with the time in UTC and English names, at most 10239 characters (a
 *   longer record is cut and then lacks its final "\r\n"). Level 1 is
 *   progress, level 3 a failure. Without a callback each record is written
 *   to standard output as "level:%d|%s\n".
 */
#ifndef QX_AVATAR_RC_ENTRY_H
#define QX_AVATAR_RC_ENTRY_H

#include <stdint.h>

#if defined(_WIN32)
#if defined(QX_AVATAR_RC_ENTRY_BUILDING)
#define QX_AVATAR_RC_ENTRY_API __declspec(dllexport)
#else
#define QX_AVATAR_RC_ENTRY_API __declspec(dllimport)
#endif
#else
#define QX_AVATAR_RC_ENTRY_API __attribute__((visibility("default")))
#endif

#ifdef __cplusplus
extern "C" {
#endif

/* Byte offset of custom_param, a NUL-terminated text, in the host's init
 * record. Nothing else of the record is read, and no pointer to it is kept. */
#define QX_AVATAR_INIT_CUSTOM_PARAM_OFFSET 764

/* A frame record: three 32-bit shape words, then at offset 12 the frame
 * bytes, which are rendered in place. With the stand-in renderer shape0 is
 * the height in rows, shape1 the width in pixels and shape2 the channel
 * count (3 or 4), rows tightly packed, top row first. */
#define QX_AVATAR_FRAME_SHAPE0_OFFSET 0
#define QX_AVATAR_FRAME_SHAPE1_OFFSET 4
#define QX_AVATAR_FRAME_SHAPE2_OFFSET 8
#define QX_AVATAR_FRAME_BYTES_OFFSET 12

typedef struct QXAvatarFrameHeader {
    int32_t shape0;
    int32_t shape1;
    int32_t shape2;
    /* the frame bytes follow */
} QXAvatarFrameHeader;

/* Receives every record. record is valid only until the callback returns. */
typedef void (*LogCallback)(int32_t level, const char* record);

/* Sets the process-wide log callback; NULL sends records to standard output
 * again. Always returns 0; writes no record. */
QX_AVATAR_RC_ENTRY_API int32_t QXAvatarEntrySetLogCallback(LogCallback callback);

/* Creates an entry instance and stores its handle in *entry_handle.
 * Returns 0. A NULL argument, or an instance that cannot be allocated, gives
 * a level-3 record and -1, and *entry_handle is not written. */
QX_AVATAR_RC_ENTRY_API int32_t QXAvatarEntryInit(const void* init_record, void** entry_handle);

/* Releases the renderer handle and the instance. Returns 0; -1 for NULL. */
QX_AVATAR_RC_ENTRY_API int32_t QXAvatarEntryUninit(void* entry_handle);

/* Renders frames[0] in place. reserved is not read. Returns 0 when the
 * frame was rendered, -1 on failure (the frame is then untouched, or, when
 * the renderer itself failed, as the renderer left it). */
QX_AVATAR_RC_ENTRY_API int32_t QXAvatarEntryDoProcess(void* entry_handle, void* reserved,
                                                      void** frames);

/* Applies a JSON object with optional string members "model_dir",
 * "mesh_dir" and "pendant_dir". Returns 0, or 12 when the text is not a
 * usable parameter text (nothing is changed then). */
QX_AVATAR_RC_ENTRY_API int32_t QXAvatarEntryUpdateRuntimeParam(void* entry_handle,
                                                               const char* json_text);

#ifdef __cplusplus
}
#endif

#endif /* QX_AVATAR_RC_ENTRY_H */
