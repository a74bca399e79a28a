// One entry handle of a loaded entry library: created at the element's start,
// released at its stop. The library itself is loaded once per path for the
// whole process and never unloaded (the renderer keeps the library's log
// bridge registered for good, see avatar_host's EntryLibrary).
#pragma once

#include <cstdint>
#include <string>

#include "entry_library.h"

namespace qxavatar {

class EntrySession {
public:
    EntrySession() = default;
    EntrySession(const EntrySession&) = delete;
    EntrySession& operator=(const EntrySession&) = delete;
    ~EntrySession() { close(); }

    // Loads the library at library_path (or finds it loaded), registers
    // log_callback with it and creates an entry handle whose init record
    // carries custom_param. False, with *error naming the path and the
    // reason, when the library cannot be loaded or the handle not created.
    bool open(const std::string& library_path, const std::string& custom_param,
              LogCallback log_callback, std::string* error);
    // Releases the handle (QXAvatarEntryUninit); nothing when none is open.
    void close();
    bool is_open() const { return handle_ != nullptr; }

    int32_t update_runtime_param(const std::string& json_text) {
        return library_->update_runtime_param(handle_, json_text.c_str());
    }
    // frame_record: the three shape words, then the pixels, rendered in place.
    int32_t process(uint8_t* frame_record) {
        void* frames[1] = {frame_record};
        return library_->do_process(handle_, nullptr, frames);
    }

private:
    const EntryLibrary* library_ = nullptr;
    void* handle_ = nullptr;
};

}  // namespace qxavatar
