// The entry instance behind each entry handle: its directories, its renderer
// handle and the frame path.
#ifndef QX_AVATAR_REMOTECALC_ENTRY_IMPL_H
#define QX_AVATAR_REMOTECALC_ENTRY_IMPL_H

#include <cstdint>
#include <string>

#include "renderer/qx_avatar3d.h"

namespace QX_AVATAR_RC {

class QXAvatarRemoteEntryImpl {
public:
    QXAvatarRemoteEntryImpl();
    // Releases the three texts only; Uninit releases the renderer handle.
    virtual ~QXAvatarRemoteEntryImpl();

    QXAvatarRemoteEntryImpl(const QXAvatarRemoteEntryImpl&) = delete;
    QXAvatarRemoteEntryImpl& operator=(const QXAvatarRemoteEntryImpl&) = delete;

    // Logs "init" and, the first time in the process, registers the renderer
    // log bridge. The record is not read. Always 0.
    int32_t Init(const void* init_record);
    // Releases the renderer handle. Always 0.
    int32_t Uninit();
    // Releases the renderer handle, if any, and then zeroes the cached shape
    // words. Without a handle it calls nothing and keeps the words. Always 0.
    int32_t DestroyAvatarHandle();

    // Renders frames[0] in place: 0, or -1 on failure.
    int32_t DoProcess(void* reserved, void** frames);
    int32_t DoAvatarProcess(uint8_t* frame, int32_t shape0, int32_t shape1, int32_t shape2);
    // Makes sure a renderer handle exists: 0, or -1 when none could be made.
    int32_t ConfirmAvatarHandle();
    // Loads the pendant assets of dir into the live handle, if any. Does not
    // store dir. Always 0.
    int32_t UpadatePendantDir(const std::string& dir);

    // Applies a JSON parameter text: 0, or 12 when it is not usable.
    int32_t UpdateRuntimeParam(const char* json_text);

    // The bridge through which the renderer's own log lines become records.
    static void QXAvatarLogCallback(const char* line);

private:
    // Fills _create_param from the current directories; false (with a record)
    // when a directory does not fit its field.
    bool FillCreateParam();

    void* _avatar_handle;
    int32_t _cur_shape0;
    int32_t _cur_shape1;
    int32_t _cur_shape2;
    std::string _cur_pendant_dir;
    std::string _cur_model_dir;
    std::string _cur_mesh_dir;
    AvatarCreateParam _create_param;
};

}  // namespace QX_AVATAR_RC

#endif
