/*
 * Opens a session on the library at a path, reporting a LoadError or a failed init as false with a
 * text in *error.
 */
#include "entry_session.h"

#include "entry_loader/load_error.h"

namespace qxavatar {

bool open_session(EntrySession& session, const std::string& library_path,
                  const std::string& custom_param, LogCallback record_sink, std::string* error) {
    session.close();
    try {
        const entry_loader::EntryLibrary& library = entry_loader::load_entry_library(library_path);
        const int32_t result = session.open(library, record_sink, custom_param);
        // The handle decides success; result only serves the error text.
        if (session.is_open()) return true;
        *error = "QXAvatarEntryInit of " + library_path + " returned " + std::to_string(result);
    } catch (const entry_loader::LoadError& e) {
        *error = e.what();
    }
    return false;
}

}  // namespace qxavatar
