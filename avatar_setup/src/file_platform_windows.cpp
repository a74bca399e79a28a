// The Windows side of file_platform.h: wide-character system calls on UTF-8 text.
#include "avatar_setup/file_platform.h"

#include <windows.h>

#include "entry_loader/windows_text.h"

namespace host_platform {
namespace {

using entry_loader::narrow;
using entry_loader::widen;

std::string last_error_text(DWORD code) { return entry_loader::system_error_text(code); }

}  // namespace

std::FILE* open_file(const std::string& path, const char* mode) {
    return _wfopen(widen(path).c_str(), widen(mode).c_str());
}

// The native path character is wchar_t here, so widening first keeps the name independent of the
// narrow code page.
std::filesystem::path to_path(const std::string& utf8) {
    return std::filesystem::path(widen(utf8));
}

std::string from_path(const std::filesystem::path& path) { return narrow(path.wstring()); }

// Tries up to 100 names built from the process id and the tick count. CreateDirectoryW fails on a
// name that exists, so a returned folder is one this call made.
std::string make_temporary_directory(const std::string& prefix, std::string& error) {
    wchar_t dir[MAX_PATH + 1];
    if (GetTempPathW(MAX_PATH, dir) == 0) {
        error = last_error_text(GetLastError());
        return "";
    }
    // GetTempPathW ends its result with a backslash, so prefix follows without a separator.
    const std::string base = narrow(dir) + prefix;
    for (unsigned attempt = 0; attempt < 100; ++attempt) {
        const std::string name = base + std::to_string(GetCurrentProcessId()) + "_" +
                                 std::to_string(GetTickCount() + attempt);
        if (CreateDirectoryW(widen(name).c_str(), nullptr)) return name;
        // Just a taken name is worth another attempt; for other errors, such as a denied access, a
        // new name would not help.
        if (GetLastError() != ERROR_ALREADY_EXISTS) {
            error = name + ": " + last_error_text(GetLastError());
            return "";
        }
    }
    error = base + "*: every name is taken";
    return "";
}

}  // namespace host_platform
