// The Windows side of loader_platform.h, and the UTF-8 conversions of
// windows_text.h.
#include <windows.h>

#include "entry_loader/windows_text.h"
#include "loader_platform.h"

namespace entry_loader {

// Converts in two passes: the first call, given no buffer, returns the number of UTF-16 units, the
// second fills a string of that size. The length is passed explicitly, so no terminator is
// counted: the two bytes of "é" give n = 1. Empty text returns early because the API treats a zero
// length as an error.
std::wstring widen(const std::string& text) {
    if (text.empty()) return std::wstring();
    int n = MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
    std::wstring wide(static_cast<size_t>(n), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), &wide[0], n);
    return wide;
}

// The reverse of widen, with the same sizing pass and early return; here n counts UTF-8 bytes.
std::string narrow(const std::wstring& wide) {
    if (wide.empty()) return std::string();
    int n = WideCharToMultiByte(CP_UTF8, 0, wide.data(), static_cast<int>(wide.size()), nullptr, 0,
                                nullptr, nullptr);
    std::string text(static_cast<size_t>(n), '\0');
    WideCharToMultiByte(CP_UTF8, 0, wide.data(), static_cast<int>(wide.size()), &text[0], n,
                        nullptr, nullptr);
    return text;
}

std::string system_error_text(unsigned long code) {
    wchar_t* buffer = nullptr;
    // With ALLOCATE_BUFFER the system allocates the text and stores its address in buffer, hence
    // the cast; LocalFree must release it. IGNORE_INSERTS leaves placeholders such as %1 as they
    // are, since no arguments are passed.
    DWORD n = FormatMessageW(
        FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
        nullptr, code, 0, reinterpret_cast<wchar_t*>(&buffer), 0, nullptr);
    std::wstring text = n > 0 && buffer != nullptr ? std::wstring(buffer, n) : std::wstring();
    if (buffer != nullptr) LocalFree(buffer);
    // System messages usually end in a full stop and a line break; trimming lets the text stand
    // inside a longer message.
    while (!text.empty() && (text.back() == L'\n' || text.back() == L'\r' || text.back() == L' ' ||
                             text.back() == L'.')) {
        text.pop_back();
    }
    // A code without a system message still gives something to report, for example "error 126".
    return text.empty() ? "error " + std::to_string(code) : narrow(text);
}

namespace platform {

void* open_library(const std::string& path, std::string& error) {
    // The renderer DLL beside the entry DLL is found through the entry DLL's
    // own folder, as Windows looks there for an altered search path.
    HMODULE module = LoadLibraryExW(widen(path).c_str(), nullptr, LOAD_WITH_ALTERED_SEARCH_PATH);
    // The code is read before system_error_text makes system calls that could replace it.
    if (module == nullptr) error = system_error_text(GetLastError());
    return reinterpret_cast<void*>(module);
}

void* find_symbol(void* library, const char* name) {
    return reinterpret_cast<void*>(GetProcAddress(reinterpret_cast<HMODULE>(library), name));
}

void close_library(void* library) {
    if (library != nullptr) FreeLibrary(reinterpret_cast<HMODULE>(library));
}

std::string shared_library_file_name(const std::string& base_name) { return base_name + ".dll"; }

std::string executable_directory() {
    std::wstring buffer(32768, L'\0');
    DWORD n = GetModuleFileNameW(nullptr, &buffer[0], static_cast<DWORD>(buffer.size()));
    // A path that does not fit is cut and n equals the buffer size, so it is reported as unknown.
    if (n == 0 || n >= buffer.size()) return "";
    buffer.resize(n);
    size_t slash = buffer.find_last_of(L"\\/");
    if (slash == std::wstring::npos) return "";
    return narrow(buffer.substr(0, slash));
}

void on_fork_child(void (*)()) {}

bool is_regular_file(const std::string& path) {
    DWORD attributes = GetFileAttributesW(widen(path).c_str());
    // Whatever exists and is not a directory passes, a looser test than S_ISREG on Linux.
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) == 0;
}

}  // namespace platform
}  // namespace entry_loader
