// The element's entry handle: the entry loader's session, opened at the
// element's start and closed at its stop. The library itself is loaded once
// per path for the whole process and never unloaded (see
// entry_loader/entry_library.h).
#pragma once

#include <string>

#include "entry_loader/entry_session.h"

namespace qxavatar {

using entry_loader::EntrySession;

// Loads the library at library_path (or finds it loaded) and opens session
// on it with record_sink and custom_param. False, with *error naming the
// path and the reason, when the library cannot be loaded or the handle not
// created.
bool open_session(EntrySession& session, const std::string& library_path,
                  const std::string& custom_param, LogCallback record_sink, std::string* error);

}  // namespace qxavatar
