// One entry handle of a loaded entry library: created at the element's start,
// released at its stop. The library itself is loaded once per path for the
// whole process and never unloaded (see entry_loader/entry_library.h).
#pragma once

#include <cstdint>
#include <string>

#include "entry_loader/entry_library.h"
#include "entry_loader/record_routing.h"

namespace qxavatar {

class EntrySession {
public:
    EntrySession() = default;
    EntrySession(const EntrySession&) = delete;
    EntrySession& operator=(const EntrySession&) = delete;
    ~EntrySession() { close(); }

    // Loads the library at library_path (or finds it loaded), adds
    // record_sink to its sinks and creates an entry handle whose init record
    // carries custom_param. False, with *error naming the path and the
    // reason, when the library cannot be loaded or the handle not created.
    bool open(const std::string& library_path, const std::string& custom_param,
              LogCallback record_sink, std::string* error);
    // Releases the handle (QXAvatarEntryUninit) and withdraws the sink;
    // nothing when none is open.
    void close();
    bool is_open() const { return handle_ != nullptr; }

    // The records of each call go to this session's sink alone.
    int32_t update_runtime_param(const std::string& json_text) {
        entry_loader::CallScope scope(*library_, sink_);
        return library_->update_runtime_param(handle_, json_text.c_str());
    }
    // frame_record: the three shape words, then the pixels, rendered in place.
    int32_t process(uint8_t* frame_record) {
        entry_loader::CallScope scope(*library_, sink_);
        void* frames[1] = {frame_record};
        return library_->do_process(handle_, nullptr, frames);
    }

private:
    const entry_loader::EntryLibrary* library_ = nullptr;
    LogCallback sink_ = nullptr;
    void* handle_ = nullptr;
};

}  // namespace qxavatar
