/*
 * Owns one renderer handle per instance and renders frames in place through it, creating the
 * handle no earlier than the first frame that needs it. UpdateRuntimeParam stores the directories
 * and drops the handle when the model or mesh directory changes; the next frame then reaches
 * DoAvatarProcessChanged, which has ConfirmAvatarHandle build a new one from the stored texts. A
 * frame with other shape words takes the same route. Both directories must be set before the first
 * frame, or it fails with -1. Members are used without a lock, so calls on one instance must not
 * overlap.
 */
#include "qx_avatar_remotecalc_entry_impl.h"

#include <atomic>
#include <cstring>
#include <exception>

#include "entry_log.h"
#include "platform/platform.h"
#include "runtime_param_reader.h"

namespace QX_AVATAR_RC {

namespace {

// Set until the first Init of the process has handed the log bridge to the
// renderer. One atomic exchange tests and clears it, so two first Inits on
// different threads still register the bridge exactly once.
std::atomic<bool> g_avatar_log_pending{true};

constexpr char kConfigFileName[] = "config.ini";
constexpr char kPendantFileName[] = "params.json";
constexpr int32_t kRendererLogLevel = 3;
constexpr int32_t kUnusableParamText = 12;

}  // namespace

QXAvatarRemoteEntryImpl::QXAvatarRemoteEntryImpl()
    : _avatar_handle(nullptr), _cur_shape0(0), _cur_shape1(0), _cur_shape2(0) {
    // Clears the padding bytes too, which FillCreateParam does not touch later.
    std::memset(&_create_param, 0, sizeof(_create_param));
}

QXAvatarRemoteEntryImpl::~QXAvatarRemoteEntryImpl() = default;

int32_t QXAvatarRemoteEntryImpl::Init(const void* /*init_record*/) {
    QX_IMPL_LOG(kLogProgress, Init, "init");
    if (g_avatar_log_pending.exchange(false)) {
        qx_avatar3d_set_log_callback(&QXAvatarRemoteEntryImpl::QXAvatarLogCallback,
                                     kRendererLogLevel);
    }
    return 0;
}

int32_t QXAvatarRemoteEntryImpl::Uninit() {
    // The stored directories survive, so a frame processed after this would create a new handle.
    return DestroyAvatarHandle();
}

int32_t QXAvatarRemoteEntryImpl::DestroyAvatarHandle() {
    if (_avatar_handle != nullptr) {
        qx_avatar3d_destroy_handle(_avatar_handle);
        _cur_shape0 = 0;
        _cur_shape1 = 0;
        _cur_shape2 = 0;
    }
    _avatar_handle = nullptr;
    return 0;
}

int32_t QXAvatarRemoteEntryImpl::RefuseFrames(void* /*reserved*/, void** frames) {
    // With frames set, the one way to get here is a null frames[0], so "null" needs no second
    // test; with frames null, frames[0] cannot be read.
    QX_IMPL_LOG(kLogFailure, DoProcess, "process refused, frames:%s frames[0]:%s",
                frames == nullptr ? "null" : "set", frames == nullptr ? "unread" : "null");
    return -1;
}

int32_t QXAvatarRemoteEntryImpl::RenderFailed(int32_t renderer_code) {
    QX_IMPL_LOG(kLogFailure, DoAvatarProcess, "render failed, qx_ret:%d", renderer_code);
    // The renderer's own code survives in the record alone; the host sees -1.
    return -1;
}

int32_t QXAvatarRemoteEntryImpl::DoAvatarProcessChanged(uint8_t* frame, int32_t shape0,
                                                        int32_t shape1, int32_t shape2) {
    if (shape0 != _cur_shape0 || shape1 != _cur_shape1 || shape2 != _cur_shape2) {
        DestroyAvatarHandle();
        // Store the words after the destroy, which zeroes them when it releases a handle. In the
        // other order a 4, 4, 3 stream would be compared with 0, 0, 0 on each frame and rebuild
        // the handle every time.
        _cur_shape0 = shape0;
        _cur_shape1 = shape1;
        _cur_shape2 = shape2;
    }
    // Also retries after a failed creation: the words already match then, but the handle is still
    // null.
    const int32_t confirmed = ConfirmAvatarHandle();
    if (confirmed != 0) {
        QX_IMPL_LOG(kLogFailure, DoAvatarProcess, "confirm avatar handle failed, ret:%d", confirmed);
        return confirmed;
    }
    if (_avatar_handle == nullptr) return 0;

    const int32_t rendered = qx_avatar3d_render(_avatar_handle, frame, frame, kRendererFrameFormat,
                                                shape0, shape1, shape2);
    return rendered == 0 ? 0 : RenderFailed(rendered);
}

bool QXAvatarRemoteEntryImpl::FillCreateParam() {
    // A directory that does not fit its field is refused: cutting it would
    // point the renderer at another directory.
    constexpr std::size_t kMaxDir = sizeof(_create_param.model_dir) - 1;
    // The last byte is kept for the NUL: 2047 bytes fit, 2048 are refused.
    if (_cur_model_dir.size() > kMaxDir) {
        QX_IMPL_LOG(kLogFailure, ConfirmAvatarHandle,
                    "confirm avatar, but model_dir is too long:%zu bytes, at most %zu fit",
                    _cur_model_dir.size(), kMaxDir);
        return false;
    }
    if (_cur_mesh_dir.size() > kMaxDir) {
        QX_IMPL_LOG(kLogFailure, ConfirmAvatarHandle,
                    "confirm avatar, but mesh dir is too long:%zu bytes, at most %zu fit",
                    _cur_mesh_dir.size(), kMaxDir);
        return false;
    }
    // The copies below bring no NUL for the directories, so this clearing terminates them. It also
    // removes the tail of a longer directory left by an earlier creation.
    std::memset(_create_param.mesh_dir, 0, sizeof(_create_param.mesh_dir));
    std::memset(_create_param.model_dir, 0, sizeof(_create_param.model_dir));
    std::memset(_create_param.config_file_name, 0, sizeof(_create_param.config_file_name));
    std::memcpy(_create_param.model_dir, _cur_model_dir.data(), _cur_model_dir.size());
    std::memcpy(_create_param.config_file_name, kConfigFileName, sizeof(kConfigFileName));
    std::memcpy(_create_param.mesh_dir, _cur_mesh_dir.data(), _cur_mesh_dir.size());
    _create_param.option_u64 = 0;
    _create_param.option_u32 = 1;
    return true;
}

int32_t QXAvatarRemoteEntryImpl::ConfirmAvatarHandle() {
    if (_avatar_handle != nullptr) return 0;

    QX_IMPL_LOG(kLogProgress, ConfirmAvatarHandle,
                "confirm avatar, _cur_model_dir:%s _cur_mesh_dir:%s", _cur_model_dir.c_str(),
                _cur_mesh_dir.c_str());
    // "emptry" is misspelt on purpose: hosts match the record text as it is.
    if (_cur_model_dir.empty()) {
        QX_IMPL_LOG(kLogFailure, ConfirmAvatarHandle, "confirm avatar, but model_dir is emptry");
        return -1;
    }
    if (_cur_mesh_dir.empty()) {
        QX_IMPL_LOG(kLogFailure, ConfirmAvatarHandle, "confirm avatar, but mesh dir is empty");
        return -1;
    }
    if (!FillCreateParam()) return -1;

    // On failure the handle stays null, as the renderer writes it only on success, so the next
    // frame tries again.
    const int32_t created = qx_avatar3d_create_handle(&_avatar_handle, &_create_param);
    if (created != 0) {
        QX_IMPL_LOG(kLogFailure, ConfirmAvatarHandle, "qx_avatar3d_create_handle failed:%d",
                    created);
        return -1;
    }
    QX_IMPL_LOG(kLogProgress, ConfirmAvatarHandle, "qx_avatar3d_create_handle success");
    // "succ", not "success": hosts match the record text as it is.
    QX_IMPL_LOG(kLogProgress, ConfirmAvatarHandle, "create avatar handle succ");
    // A new handle has no pendant yet, so the stored directory is loaded again after each
    // creation. A failed load is logged but does not fail the frame.
    UpadatePendantDir(_cur_pendant_dir);
    platform::TrimWorkingSet();
    return 0;
}

int32_t QXAvatarRemoteEntryImpl::UpadatePendantDir(const std::string& dir) {
    // Without a handle nothing is loaded now; ConfirmAvatarHandle does it from the stored
    // directory once a handle exists.
    if (_avatar_handle != nullptr) {
        const int32_t loaded = qx_avatar3d_load_asset(_avatar_handle, dir.c_str(), kPendantFileName);
        if (loaded != 0) {
            QX_IMPL_LOG(kLogFailure, UpadatePendantDir, "load asset %s failed, qx_ret:%d",
                        dir.c_str(), loaded);
        }
    }
    QX_IMPL_LOG(kLogProgress, UpadatePendantDir, "update pendant dir:%s", dir.c_str());
    return 0;
}

int32_t QXAvatarRemoteEntryImpl::UpdateRuntimeParam(const char* json_text) {
    if (json_text == nullptr) {
        QX_IMPL_LOG(kLogFailure, UpdateRuntimeParam, "update runtime param refused, usr_data is null");
        return kUnusableParamText;
    }
    // The host's text is read where it lies, for the duration of the call.
    RuntimeParamDocument params;
    if (!params.Parse(json_text, std::strlen(json_text))) {
        QX_IMPL_LOG(kLogFailure, UpdateRuntimeParam, "parse the usr data failed, usr_data:%s",
                    json_text);
        return kUnusableParamText;
    }
    // An unchanged value costs one comparison: nothing is copied or dropped.
    if (params.model_dir.present && params.model_dir.value != _cur_model_dir) {
        // The handle was created from the old directory, so it cannot be kept. A present but empty
        // text also counts as a change, and frames then fail until a directory is set; an absent
        // member leaves the current one alone.
        DestroyAvatarHandle();
        _cur_model_dir.assign(params.model_dir.value);
    }
    // If the model directory changed as well, the handle is already gone and this second destroy
    // does nothing.
    if (params.mesh_dir.present && params.mesh_dir.value != _cur_mesh_dir) {
        DestroyAvatarHandle();
        _cur_mesh_dir.assign(params.mesh_dir.value);
    }
    if (params.pendant_dir.present && params.pendant_dir.value != _cur_pendant_dir) {
        std::string pendant_dir(params.pendant_dir.value);
        UpadatePendantDir(pendant_dir);
        // Stored even if the load failed, so sending the same directory again does not reload it;
        // the next handle creation does.
        _cur_pendant_dir.swap(pendant_dir);
    }
    return 0;
}

void QXAvatarRemoteEntryImpl::QXAvatarLogCallback(const char* line) {
    // Called by the renderer, on any of its threads: nothing may escape.
    try {
        QX_IMPL_LOG(kLogProgress, QXAvatarLogCallback, "qx_avatar:%s", line != nullptr ? line : "");
    } catch (...) {
    }
}

}  // namespace QX_AVATAR_RC
