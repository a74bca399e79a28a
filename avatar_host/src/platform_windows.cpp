// The Windows side of platform.h: wide-character system calls on UTF-8 text.
#include "platform.h"

// windows.h first, in a block of its own: shellapi.h needs its types, and
// the formatter sorts the headers within a block.
#include <windows.h>

#include <fcntl.h>
#include <io.h>
#include <shellapi.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "entry_loader/windows_text.h"

namespace host_platform {
namespace {

using entry_loader::narrow;
using entry_loader::widen;

std::string last_error_text(DWORD code) { return entry_loader::system_error_text(code); }

// One argument as CommandLineToArgvW and the C runtime read it back: quoted
// when it holds a space, a tab or a quote (or is empty), backslashes doubled
// before a quote and before the closing quote.
void append_quoted(std::wstring& line, const std::wstring& arg) {
    if (!line.empty()) line += L' ';
    if (!arg.empty() && arg.find_first_of(L" \t\n\v\"") == std::wstring::npos) {
        line += arg;
        return;
    }
    line += L'"';
    size_t backslashes = 0;
    for (wchar_t c : arg) {
        if (c == L'\\') {
            ++backslashes;
            continue;
        }
        if (c == L'"') {
            line.append(backslashes * 2 + 1, L'\\');
        } else {
            line.append(backslashes, L'\\');
        }
        backslashes = 0;
        line += c;
    }
    line.append(backslashes * 2, L'\\');
    line += L'"';
}

// A temporary file that is removed when its last handle closes; the
// child's standard error goes into it.
HANDLE make_error_file(std::string& error) {
    wchar_t dir[MAX_PATH + 1];
    wchar_t name[MAX_PATH + 1];
    if (GetTempPathW(MAX_PATH, dir) == 0 || GetTempFileNameW(dir, L"avh", 0, name) == 0) {
        error = "no temporary file for its messages: " + last_error_text(GetLastError());
        return INVALID_HANDLE_VALUE;
    }
    SECURITY_ATTRIBUTES inherit{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
    HANDLE file = CreateFileW(
        name, GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
        &inherit, CREATE_ALWAYS, FILE_ATTRIBUTE_TEMPORARY | FILE_FLAG_DELETE_ON_CLOSE, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        error = "no temporary file for its messages: " + last_error_text(GetLastError());
    }
    return file;
}

}  // namespace

std::vector<std::string> utf8_arguments(int argc, char** argv) {
    int count = 0;
    wchar_t** wide = CommandLineToArgvW(GetCommandLineW(), &count);
    if (wide == nullptr) return std::vector<std::string>(argv, argv + argc);
    std::vector<std::string> args;
    for (int i = 0; i < count; ++i) args.push_back(narrow(wide[i]));
    LocalFree(wide);
    return args;
}

bool is_terminal(std::FILE* stream) {
    // A console, not a pipe or a file (_isatty is true for the NUL device too).
    HANDLE handle = reinterpret_cast<HANDLE>(_get_osfhandle(_fileno(stream)));
    DWORD mode = 0;
    if (handle == INVALID_HANDLE_VALUE || !GetConsoleMode(handle, &mode)) return false;
    // The progress bar redraws its line with VT sequences.
    SetConsoleMode(handle, mode | ENABLE_VIRTUAL_TERMINAL_PROCESSING);
    return true;
}

void set_binary_mode(std::FILE* stream) { _setmode(_fileno(stream), _O_BINARY); }

void ignore_broken_pipe() {}

namespace {

std::atomic<bool> g_interrupted{false};

// Runs on a thread of its own that the system starts for the event.
BOOL WINAPI on_console_event(DWORD event) {
    if (event != CTRL_C_EVENT && event != CTRL_BREAK_EVENT) return FALSE;  // the default
    if (g_interrupted.exchange(true)) {
        // The second one: at once, whatever the main thread is doing.
        TerminateProcess(GetCurrentProcess(), 130);
    }
    return TRUE;
}

}  // namespace

void watch_interrupts() { SetConsoleCtrlHandler(&on_console_event, TRUE); }

bool interrupt_requested() { return g_interrupted.load(); }

bool replace_file(const std::string& from, const std::string& to, std::string& error) {
    if (MoveFileExW(widen(from).c_str(), widen(to).c_str(), MOVEFILE_REPLACE_EXISTING)) return true;
    error = last_error_text(GetLastError());
    return false;
}

std::vector<std::string> expand_glob(const std::string& pattern) {
    std::vector<std::string> paths;
    const size_t slash = pattern.find_last_of("\\/");
    const std::string dir = slash == std::string::npos ? "" : pattern.substr(0, slash + 1);
    WIN32_FIND_DATAW found;
    HANDLE search = FindFirstFileW(widen(pattern).c_str(), &found);
    if (search == INVALID_HANDLE_VALUE) return paths;
    do {
        if ((found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) == 0) {
            paths.push_back(dir + narrow(found.cFileName));
        }
    } while (FindNextFileW(search, &found));
    FindClose(search);
    std::sort(paths.begin(), paths.end());
    return paths;
}

std::string find_on_path(const std::string& program) {
    const std::string file = program + ".exe";
    const char* path = std::getenv("PATH");
    if (path == nullptr) return "";
    std::string all(path);
    size_t start = 0;
    while (start <= all.size()) {
        size_t end = all.find(';', start);
        if (end == std::string::npos) end = all.size();
        std::string dir = all.substr(start, end - start);
        if (!dir.empty()) {
            std::string candidate = dir + "\\" + file;
            DWORD attributes = GetFileAttributesW(widen(candidate).c_str());
            if (attributes != INVALID_FILE_ATTRIBUTES &&
                (attributes & FILE_ATTRIBUTE_DIRECTORY) == 0) {
                return candidate;
            }
        }
        start = end + 1;
    }
    return "";
}

bool start_child(const std::vector<std::string>& argv, ChildPipe direction, ChildProcess& child,
                 std::string& error) {
    const std::string program = find_on_path(argv[0]);
    if (program.empty()) {
        error = argv[0] + " is not on PATH";
        return false;
    }
    HANDLE errors = make_error_file(error);
    if (errors == INVALID_HANDLE_VALUE) return false;
    SECURITY_ATTRIBUTES inherit{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
    HANDLE read_end = nullptr, write_end = nullptr;
    if (!CreatePipe(&read_end, &write_end, &inherit, 1 << 20)) {
        error = last_error_text(GetLastError());
        CloseHandle(errors);
        return false;
    }
    const bool to_input = direction == ChildPipe::ToInput;
    HANDLE child_end = to_input ? read_end : write_end;
    HANDLE our_end = to_input ? write_end : read_end;
    // Our end must not be inherited, or a reading child never sees the end.
    SetHandleInformation(our_end, HANDLE_FLAG_INHERIT, 0);

    std::wstring line;
    append_quoted(line, widen(program));
    for (size_t i = 1; i < argv.size(); ++i) append_quoted(line, widen(argv[i]));

    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = to_input ? child_end : GetStdHandle(STD_INPUT_HANDLE);
    startup.hStdOutput = to_input ? GetStdHandle(STD_OUTPUT_HANDLE) : child_end;
    startup.hStdError = errors;
    PROCESS_INFORMATION process{};
    // No console of ours, and a process group of its own with Ctrl-C off:
    // the console's Ctrl-C is the program's to act on (it closes the
    // encoder's input when it stops, so that the video is whole).
    const BOOL started = CreateProcessW(widen(program).c_str(), &line[0], nullptr, nullptr, TRUE,
                                        CREATE_NO_WINDOW | CREATE_NEW_PROCESS_GROUP, nullptr,
                                        nullptr, &startup, &process);
    const DWORD start_error = GetLastError();
    CloseHandle(child_end);
    if (!started) {
        CloseHandle(our_end);
        CloseHandle(errors);
        error = last_error_text(start_error);
        return false;
    }
    CloseHandle(process.hThread);
    int fd = _open_osfhandle(reinterpret_cast<intptr_t>(our_end), to_input ? 0 : _O_RDONLY);
    int error_fd = _open_osfhandle(reinterpret_cast<intptr_t>(errors), _O_RDONLY);
    child.pipe = fd >= 0 ? _fdopen(fd, to_input ? "wb" : "rb") : nullptr;
    child.errors = error_fd >= 0 ? _fdopen(error_fd, "rb") : nullptr;
    if (child.pipe == nullptr) {
        error = std::strerror(errno);
        TerminateProcess(process.hProcess, 1);
        CloseHandle(process.hProcess);
        return false;
    }
    child.id = reinterpret_cast<intptr_t>(process.hProcess);
    return true;
}

int finish_child(ChildProcess& child) {
    if (child.pipe != nullptr) {
        std::fclose(child.pipe);
        child.pipe = nullptr;
    }
    if (child.id < 0) return -1;
    HANDLE process = reinterpret_cast<HANDLE>(child.id);
    child.id = -1;
    WaitForSingleObject(process, INFINITE);
    DWORD code = 0;
    const BOOL known = GetExitCodeProcess(process, &code);
    CloseHandle(process);
    return known ? static_cast<int>(code) : -1;
}

}  // namespace host_platform
