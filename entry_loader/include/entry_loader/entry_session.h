// One entry handle of a loaded entry library, the way every host uses it:
// its record sink added to the library's router, the init record, each call
// made inside a call scope (so that the records it writes reach this
// session's sink alone), and at the end uninit and the sink withdrawn.
//
// What a host makes of a failure (its wording, where records go) stays the
// host's. A session is used by one thread at a time; the host serialises.
#pragma once

#include <cstdint>
#include <string>

#include "entry_loader/entry_library.h"
#include "entry_loader/export.h"
#include "entry_loader/record_routing.h"

namespace entry_loader {

class ENTRY_LOADER_API EntrySession {
public:
    EntrySession() = default;
    EntrySession(const EntrySession&) = delete;
    EntrySession& operator=(const EntrySession&) = delete;
    ~EntrySession() { close(); }

    // Closes what is open, adds sink to library's sinks and creates an entry
    // handle (QXAvatarEntryInit) whose init record carries custom_param,
    // which must hold no NUL. Returns the library's result: the session is
    // open when it is 0 and a handle came back; otherwise the sink is
    // withdrawn again. Throws LoadError when the router is full.
    int32_t open(const EntryLibrary& library, LogCallback sink, const std::string& custom_param);

    // Releases the handle (QXAvatarEntryUninit) and withdraws the sink;
    // nothing when the session is not open.
    void close();

    // Drops the handle without releasing it, and withdraws the sink: for a
    // fork child's copy of its parent's session, whose handle is the
    // parent's.
    void forget();

    bool is_open() const { return handle_ != nullptr; }
    const EntryLibrary* library() const { return library_; }

    // QXAvatarEntryUpdateRuntimeParam with a NUL-terminated text.
    int32_t update_runtime_param(const char* text) noexcept {
        CallScope scope(*library_, sink_);
        return library_->update_runtime_param(handle_, text);
    }
    // QXAvatarEntryDoProcess with one frame record (frame_header.h), which
    // is rendered in place.
    int32_t process(void* frame_record) noexcept {
        CallScope scope(*library_, sink_);
        void* frames[1] = {frame_record};
        return library_->do_process(handle_, nullptr, frames);
    }

private:
    const EntryLibrary* library_ = nullptr;
    LogCallback sink_ = nullptr;
    void* handle_ = nullptr;
};

}  // namespace entry_loader
