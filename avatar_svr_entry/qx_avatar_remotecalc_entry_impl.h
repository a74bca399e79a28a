// The entry instance behind each entry handle: its directories, its renderer
// handle and the frame path.
#ifndef QX_AVATAR_REMOTECALC_ENTRY_IMPL_H
#define QX_AVATAR_REMOTECALC_ENTRY_IMPL_H

#include <cstdint>
#include <cstring>
#include <string>

#include "qx_avatar_rc_entry.h"
#include "renderer/qx_avatar3d.h"

namespace QX_AVATAR_RC {

class QXAvatarRemoteEntryImpl {
public:
    QXAvatarRemoteEntryImpl();
    // Releases the three texts only; Uninit releases the renderer handle.
    ~QXAvatarRemoteEntryImpl();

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

    // Renders frames[0] in place: 0, or -1 on failure. Both are inline so
    // that the steady state (a live handle made for the same shape words)
    // costs the host a few compares on top of the renderer's call.
    int32_t DoProcess(void* reserved, void** frames) {
        if (frames == nullptr || frames[0] == nullptr) return RefuseFrames(reserved, frames);
        uint8_t* record = static_cast<uint8_t*>(frames[0]);
        int32_t shape0, shape1, shape2;  // the record need not be aligned
        std::memcpy(&shape0, record + QX_AVATAR_FRAME_SHAPE0_OFFSET, sizeof(shape0));
        std::memcpy(&shape1, record + QX_AVATAR_FRAME_SHAPE1_OFFSET, sizeof(shape1));
        std::memcpy(&shape2, record + QX_AVATAR_FRAME_SHAPE2_OFFSET, sizeof(shape2));
        return DoAvatarProcess(record + QX_AVATAR_FRAME_BYTES_OFFSET, shape0, shape1, shape2);
    }
    int32_t DoAvatarProcess(uint8_t* frame, int32_t shape0, int32_t shape1, int32_t shape2) {
        if (__builtin_expect(_avatar_handle != nullptr && shape0 == _cur_shape0 &&
                                 shape1 == _cur_shape1 && shape2 == _cur_shape2,
                             1)) {
            const int32_t rendered = qx_avatar3d_render(_avatar_handle, frame, frame,
                                                        kRendererFrameFormat, shape0, shape1, shape2);
            return rendered == 0 ? 0 : RenderFailed(rendered);
        }
        return DoAvatarProcessChanged(frame, shape0, shape1, shape2);
    }
    // Makes sure a renderer handle exists: 0, or -1 when none could be made.
    int32_t ConfirmAvatarHandle();
    // Loads the pendant assets of dir into the live handle, if any. Does not
    // store dir. Always 0. The name's misspelling is kept on purpose: it is
    // the function-name text of its records, which hosts match.
    int32_t UpadatePendantDir(const std::string& dir);

    // Applies a JSON parameter text: 0, or 12 when it is not usable.
    int32_t UpdateRuntimeParam(const char* json_text);

    // The bridge through which the renderer's own log lines become records.
    static void QXAvatarLogCallback(const char* line);

    // The frame format the library hands the renderer: 8-bit pixels.
    static constexpr int32_t kRendererFrameFormat = 7;

private:
    // The out-of-line rest of the frame path: refusal of a missing frame,
    // the record of a failed render, and a frame that finds no live handle
    // or other shape words.
    int32_t RefuseFrames(void* reserved, void** frames);
    static int32_t RenderFailed(int32_t renderer_code);
    int32_t DoAvatarProcessChanged(uint8_t* frame, int32_t shape0, int32_t shape1, int32_t shape2);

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
