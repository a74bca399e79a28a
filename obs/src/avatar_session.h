// One avatar ready to draw into frames of one shape: the model and mesh
// directories (a config.ini made for the chosen file, as avatar_host
// --avatar makes it), an entry handle pointed at them whose renderer handle
// already exists, the two conversions and the RGBA frame record. Making one
// takes as long as the renderer needs to load the avatar, so the filter's
// worker thread makes it; rendering then costs the conversions and the draw.
//
// A session is used by one thread at a time: made on the worker, handed
// to the video thread, handed back to the worker to be closed; every call
// into the library is made with the library's turn held (library_turn.h).
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "entry_loader/entry_session.h"
#include "filter_settings.h"
#include "frame_converter.h"
#include "frame_shape.h"

class AvatarFolders;
struct obs_source_frame;

namespace qxavatar_obs {

class AvatarSession {
public:
    // Null with *reason in the words of the library (or of the avatar
    // file's reader) when the avatar cannot be drawn into such frames.
    // entry_library: the path of the library to load.
    static std::unique_ptr<AvatarSession> make(const std::string& entry_library,
                                               const FilterSettings& settings,
                                               const FrameShape& shape, std::string* reason);
    ~AvatarSession();
    AvatarSession(const AvatarSession&) = delete;
    AvatarSession& operator=(const AvatarSession&) = delete;

    const FrameShape& shape() const { return converter_.shape(); }

    // Draws the avatar into frame (of this session's shape), in place. False
    // when the library failed the frame: it is then left as it came.
    // Allocates nothing and logs nothing while the library writes no record.
    // The caller holds the library's turn (library_turn.h).
    bool render(obs_source_frame& frame);

    // The model directory the library was pointed at (for the tests' eyes,
    // through the log).
    const std::string& model_dir() const { return model_dir_; }

private:
    AvatarSession() = default;

    std::unique_ptr<AvatarFolders> folders_;
    FrameConverter converter_;
    std::vector<uint8_t> record_;  // the three shape words, then RGBA pixels
    std::string model_dir_;
    // Last, so that it is closed first (with the turn held, by the
    // destructor).
    entry_loader::EntrySession entry_;
};

}  // namespace qxavatar_obs
