// UTF-8 text at the Windows wide-character calls: the loader's own and the
// host's platform layer both speak UTF-8 and convert only at the call.
#pragma once

#if defined(_WIN32)

#include <string>

#include "entry_loader/export.h"

namespace entry_loader {

ENTRY_LOADER_API std::wstring widen(const std::string& utf8);
ENTRY_LOADER_API std::string narrow(const std::wstring& wide);

// The system's message for an error code of GetLastError(), without the
// trailing full stop and line break ("error N" when it has none).
ENTRY_LOADER_API std::string system_error_text(unsigned long code);

}  // namespace entry_loader

#endif
