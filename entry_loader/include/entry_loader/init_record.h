// The init record that QXAvatarEntryInit reads.
#pragma once

#include <string>
#include <vector>

#include "entry_loader/export.h"

namespace entry_loader {

// An init record holding custom_param as the NUL-terminated text at
// QX_AVATAR_INIT_CUSTOM_PARAM_OFFSET, the only part the library reads; the
// record is as long as that text needs. custom_param must hold no NUL.
ENTRY_LOADER_API std::vector<char> make_init_record(const std::string& custom_param);

}  // namespace entry_loader
