#include "entry_session.h"

#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <string_view>
#include <vector>

#include "host_error.h"

namespace qxavatar {

namespace {

// Every library loaded by any element, by path; kept (and reachable, for the
// leak checkers) until the process exits.
const EntryLibrary* loaded_library(const std::string& path, std::string* error) {
    static std::mutex mutex;
    static std::map<std::string, std::unique_ptr<EntryLibrary>> libraries;
    std::lock_guard<std::mutex> lock(mutex);
    auto found = libraries.find(path);
    if (found != libraries.end()) return found->second.get();
    auto library = std::make_unique<EntryLibrary>();
    try {
        load_entry_library(path, *library);
    } catch (const HostError& e) {
        // The host's loader words its messages for its --entry option.
        const std::string_view option = "--entry: ";
        std::string_view message = e.what();
        if (message.substr(0, option.size()) == option) message.remove_prefix(option.size());
        *error = std::string(message);
        return nullptr;
    }
    return libraries.emplace(path, std::move(library)).first->second.get();
}

}  // namespace

bool EntrySession::open(const std::string& library_path, const std::string& custom_param,
                        LogCallback log_callback, std::string* error) {
    close();
    const EntryLibrary* library = loaded_library(library_path, error);
    if (library == nullptr) return false;
    library->set_log_callback(log_callback);
    // The library reads only the text at QX_AVATAR_INIT_CUSTOM_PARAM_OFFSET.
    std::vector<char> init_record(QX_AVATAR_INIT_CUSTOM_PARAM_OFFSET + custom_param.size() + 1,
                                  '\0');
    std::memcpy(init_record.data() + QX_AVATAR_INIT_CUSTOM_PARAM_OFFSET, custom_param.data(),
                custom_param.size());
    void* handle = nullptr;
    int32_t result = library->init(init_record.data(), &handle);
    if (result != 0 || handle == nullptr) {
        *error = "QXAvatarEntryInit of " + library_path + " returned " + std::to_string(result);
        return false;
    }
    library_ = library;
    handle_ = handle;
    return true;
}

void EntrySession::close() {
    if (handle_ == nullptr) return;
    library_->uninit(handle_);
    handle_ = nullptr;
}

}  // namespace qxavatar
