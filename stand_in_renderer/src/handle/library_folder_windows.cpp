/*
 * Asks Windows which module this code lives in, reads that module's full path, cuts off the file
 * name and converts the rest to UTF-8.
 */
#include "handle/library_folder.h"

#include <windows.h>

#include <vector>

namespace qx3d {

std::string LibraryFolder() {
    HMODULE module = nullptr;
    // Looking up this function's own address yields the library rather than the host program; the
    // reference count is unchanged, so nothing has to be released.
    if (!GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                            reinterpret_cast<LPCWSTR>(&LibraryFolder), &module)) {
        return std::string();
    }
    std::vector<wchar_t> path(MAX_PATH);
    for (;;) {
        const DWORD length = GetModuleFileNameW(module, path.data(), static_cast<DWORD>(path.size()));
        if (length == 0) return std::string();
        // A truncated path returns the full buffer size, so only a smaller length is complete;
        // otherwise 260 characters grow to 520.
        if (length < path.size()) {
            path.resize(length);
            break;
        }
        path.resize(path.size() * 2);  // cut short: a longer path
    }
    while (!path.empty() && path.back() != L'\\' && path.back() != L'/') path.pop_back();
    if (!path.empty()) path.pop_back();
    const int bytes =
        WideCharToMultiByte(CP_UTF8, 0, path.data(), static_cast<int>(path.size()), nullptr, 0, nullptr, nullptr);
    std::string folder(static_cast<size_t>(bytes > 0 ? bytes : 0), '\0');
    if (bytes > 0) {
        WideCharToMultiByte(CP_UTF8, 0, path.data(), static_cast<int>(path.size()), &folder[0], bytes, nullptr,
                            nullptr);
    }
    return folder;
}

}  // namespace qx3d
