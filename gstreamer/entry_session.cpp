/*
 * Creates and releases one library handle. open stores library, sink and handle only after init
 * succeeded, so a non-null handle_ means the other two are valid as well, and close relies on
 * that. The sink is registered before init runs and withdrawn only after uninit has returned.
 */
#include "entry_session.h"

#include <vector>

#include "entry_loader/init_record.h"
#include "entry_loader/load_error.h"

namespace qxavatar {

bool EntrySession::open(const std::string& library_path, const std::string& custom_param,
                        LogCallback record_sink, std::string* error) {
    // Reopening releases the previous handle first, so the session never holds two, and a failed
    // open leaves it closed.
    close();
    const entry_loader::EntryLibrary* library = nullptr;
    try {
        library = &entry_loader::load_entry_library(library_path);
    } catch (const entry_loader::LoadError& e) {
        *error = e.what();
        return false;
    }
    entry_loader::add_record_sink(*library, record_sink);
    const std::vector<char> init_record = entry_loader::make_init_record(custom_param);
    void* handle = nullptr;
    int32_t result;
    {
        entry_loader::CallScope scope(*library, record_sink);
        result = library->init(init_record.data(), &handle);
    }
    if (result != 0 || handle == nullptr) {
        entry_loader::remove_record_sink(*library, record_sink);
        *error = "QXAvatarEntryInit of " + library_path + " returned " + std::to_string(result);
        return false;
    }
    library_ = library;
    sink_ = record_sink;
    handle_ = handle;
    return true;
}

void EntrySession::close() {
    if (handle_ == nullptr) return;
    {
        entry_loader::CallScope scope(*library_, sink_);
        library_->uninit(handle_);
    }
    handle_ = nullptr;
    entry_loader::remove_record_sink(*library_, sink_);
}

}  // namespace qxavatar
