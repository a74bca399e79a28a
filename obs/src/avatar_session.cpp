/*
 * Makes sessions that draw an avatar into frames of one fixed shape. make() opens the converter,
 * settles the asset folders, loads the entry library and sends a blank frame through it, so a
 * session it returns has already been processed once; the failures it handles give null and a
 * reason. render() converts a frame into the pixels of record_, has the library process them and
 * converts them back. make() and the destructor lock library_turn() themselves, whereas render()
 * relies on its caller holding it.
 */
#include "avatar_session.h"

#include <filesystem>

#include <obs.h>

#include "avatar_setup/avatar_folders.h"
#include "avatar_setup/file_platform.h"
#include "entry_loader/frame_header.h"
#include "entry_loader/load_error.h"
#include "entry_loader/param_text.h"
#include "library_turn.h"
#include "obs_records.h"
#include "qx_avatar_rc_entry.h"

namespace qxavatar_obs {

namespace {

constexpr const char* kCustomParam = "qxavatar-obs";

std::string folder_of(const std::string& file) {
    return host_platform::from_path(host_platform::to_path(file).parent_path());
}

}  // namespace

std::unique_ptr<AvatarSession> AvatarSession::make(const std::string& entry_library,
                                                   const FilterSettings& settings,
                                                   const FrameShape& shape, std::string* reason) {
    // Owned from the start, so that an early return also frees what has been set up so far.
    std::unique_ptr<AvatarSession> session(new AvatarSession());
    if (!session->converter_.open(shape, reason)) return nullptr;

    entry_loader::AssetDirectories dirs;
    try {
        // A model folder from the settings wins, and the meshes then come from the avatar file's
        // folder: /a/b/x.vrm gives /a/b. Without one, AvatarFolders supplies both directories.
        if (!settings.model_dir.empty()) {
            dirs.model_dir = settings.model_dir;
            dirs.mesh_dir =
                settings.avatar_file.empty() ? settings.model_dir : folder_of(settings.avatar_file);
        } else {
            session->folders_ = std::make_unique<AvatarFolders>(
                settings.avatar_file, "", static_cast<int>(shape.width),
                static_cast<int>(shape.height), settings.follow_face);
            dirs.model_dir = session->folders_->model_dir();
            dirs.mesh_dir = session->folders_->mesh_dir();
        }
    } catch (const AvatarFolderError& e) {
        *reason = e.what();
        return nullptr;
    }
    if (!settings.pendant_dir.empty()) dirs.pendant_dir = settings.pendant_dir;
    // Both branches above have set model_dir, so there is a value to read.
    session->model_dir_ = *dirs.model_dir;

    const entry_loader::EntryLibrary* library = nullptr;
    try {
        library = &entry_loader::load_entry_library(entry_library);
    } catch (const entry_loader::LoadError& e) {
        *reason = e.what();
        return nullptr;
    }
    // The frame record: shape words, then the pixels. The warm-up frame that
    // makes the renderer handle is transparent black; the video thread
    // never sees it.
    session->record_ = entry_loader::make_frame_record(static_cast<int32_t>(shape.height),
                                                       static_cast<int32_t>(shape.width), 4);

    // On the worker thread: the turn is held for every call below, the
    // renderer handle's start included.
    std::lock_guard<std::mutex> turn(library_turn());
    FailureCapture capture;
    int32_t result = session->entry_.open(*library, log_entry_record, kCustomParam);
    if (!session->entry_.is_open()) {
        *reason =
            capture.reason().empty() ? "the entry library refused to start" : capture.reason();
        return nullptr;
    }
    result = session->entry_.update_runtime_param(entry_loader::make_param_text(dirs).c_str());
    // The blank frame runs only after the folders have been accepted; a nonzero code from either
    // step is a failure.
    if (result == 0) result = session->entry_.process(session->record_.data());
    if (result != 0) {
        *reason = capture.reason().empty()
                      ? "the avatar cannot be drawn (code " + std::to_string(result) + ")"
                      : capture.reason();
        // Closed under the turn already held; the session's destructor runs after that lock is
        // gone and would have to take it again.
        session->entry_.close();
        return nullptr;
    }
    return session;
}

AvatarSession::~AvatarSession() {
    if (!entry_.is_open()) return;
    // The mutex is not recursive, so a thread that holds the turn must not destroy an open
    // session.
    std::lock_guard<std::mutex> turn(library_turn());
    entry_.close();
}

bool AvatarSession::render(obs_source_frame& frame) {
    uint8_t* pixels = record_.data() + QX_AVATAR_FRAME_BYTES_OFFSET;
    // Only the last step writes to the frame, so a failure in the first two leaves it as it came.
    if (!converter_.to_rgba(frame, pixels)) return false;
    if (entry_.process(record_.data()) != 0) return false;
    return converter_.from_rgba(pixels, frame);
}

}  // namespace qxavatar_obs
