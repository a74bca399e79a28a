/*
 * Runs one entry handle from init to uninit with its sink attached. open() adds the sink before
 * init, so the records init writes on this thread reach it. close() and a failed open() both end
 * in forget(), which withdraws it.
 */
#include "entry_loader/entry_session.h"

#include <vector>

#include "entry_loader/init_record.h"

namespace entry_loader {

int32_t EntrySession::open(const EntryLibrary& library, LogCallback sink,
                           const std::string& custom_param) {
    close();
    add_record_sink(library, sink);
    // Stored before make_init_record() can throw, so that a later close() still withdraws the
    // sink.
    library_ = &library;
    sink_ = sink;
    const std::vector<char> init_record = make_init_record(custom_param);
    void* handle = nullptr;
    int32_t result;
    {
        CallScope scope(library, sink);
        result = library.init(init_record.data(), &handle);
    }
    if (result == 0 && handle != nullptr) {
        handle_ = handle;
    } else {
        forget();
    }
    return result;
}

void EntrySession::close() {
    if (handle_ != nullptr) {
        CallScope scope(*library_, sink_);
        library_->uninit(handle_);
    }
    forget();
}

void EntrySession::forget() {
    handle_ = nullptr;
    if (library_ == nullptr) return;
    remove_record_sink(*library_, sink_);
    library_ = nullptr;
    sink_ = nullptr;
}

}  // namespace entry_loader
