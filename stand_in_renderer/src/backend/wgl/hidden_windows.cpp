/*
 * Creates and destroys windows on one dedicated thread, which starts with the first request and
 * ends once no window is left. Callers hold g_lock and send a private message to the control
 * window; its procedure runs on the owning thread, and the new window's handle comes back as
 * SendMessage's result. StartThread waits until the thread has reported its control window, so
 * g_control is usable before a request goes out. After StopThread, the next acquire starts a fresh
 * thread.
 */
#include "backend/wgl/hidden_windows.h"

#include <mutex>

namespace qx3d {
namespace {

constexpr UINT kCreateWindow = WM_APP + 1;
constexpr UINT kDestroyWindow = WM_APP + 2;
constexpr wchar_t kWindowClass[] = L"QX3DAvatarHiddenWindow";
constexpr wchar_t kControlClass[] = L"QX3DAvatarWindowThread";

// The thread that owns the windows, with its message-only control window,
// to which other threads send their requests (SendMessage waits for the
// answer). Guarded by g_lock; g_windows counts the windows handed out.
std::mutex g_lock;
HANDLE g_thread = nullptr;
HWND g_control = nullptr;
int g_windows = 0;

// Finds the module that contains this function's own address, so the classes are registered under
// it even when it is a DLL and not the host's executable. The reference count stays unchanged, so
// no FreeLibrary is owed.
HINSTANCE ThisModule() {
    HMODULE module = nullptr;
    GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                       reinterpret_cast<LPCWSTR>(&ThisModule), &module);
    return module;
}

LRESULT CALLBACK ControlProcedure(HWND control, UINT message, WPARAM wparam, LPARAM lparam) {
    switch (message) {
        case kCreateWindow:
            return reinterpret_cast<LRESULT>(
                CreateWindowExW(0, kWindowClass, L"", WS_POPUP, 0, 0, 16, 16, nullptr, nullptr, ThisModule(), nullptr));
        case kDestroyWindow:
            DestroyWindow(reinterpret_cast<HWND>(wparam));
            return 0;
        case WM_CLOSE:
            DestroyWindow(control);
            return 0;
        // Ends the loop in WindowThread. Only the control window gets here: hidden windows use
        // DefWindowProcW, so destroying one leaves the thread running.
        case WM_DESTROY:
            PostQuitMessage(0);
            return 0;
        default:
            return DefWindowProcW(control, message, wparam, lparam);
    }
}

bool RegisterClasses() {
    WNDCLASSEXW window{};
    window.cbSize = sizeof(window);
    window.style = CS_OWNDC;
    window.lpfnWndProc = DefWindowProcW;
    window.hInstance = ThisModule();
    window.lpszClassName = kWindowClass;
    WNDCLASSEXW control{};
    control.cbSize = sizeof(control);
    control.lpfnWndProc = ControlProcedure;
    control.hInstance = ThisModule();
    control.lpszClassName = kControlClass;
    // Registered once per process; a second registration fails harmlessly.
    const bool window_ok = RegisterClassExW(&window) != 0 || GetLastError() == ERROR_CLASS_ALREADY_EXISTS;
    const bool control_ok = RegisterClassExW(&control) != 0 || GetLastError() == ERROR_CLASS_ALREADY_EXISTS;
    return window_ok && control_ok;
}

// Lives on StartThread's stack, so the thread may use it only until it signals `ready`.
struct ThreadStart {
    HANDLE ready = nullptr;
    HWND control = nullptr;
};

DWORD WINAPI WindowThread(void* argument) {
    ThreadStart* start = static_cast<ThreadStart*>(argument);
    if (RegisterClasses()) {
        start->control =
            CreateWindowExW(0, kControlClass, L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, ThisModule(), nullptr);
    }
    // Copied out before SetEvent, because StartThread may return as soon as the event is set.
    const bool running = start->control != nullptr;
    SetEvent(start->ready);  // `start` is not touched after this
    if (!running) return 1;
    MSG message;
    while (GetMessageW(&message, nullptr, 0, 0) > 0) {
        TranslateMessage(&message);
        DispatchMessageW(&message);
    }
    return 0;
}

// With g_lock held: starts the thread when it is not running.
bool StartThread(std::string* error) {
    if (g_thread != nullptr) return true;
    ThreadStart start;
    start.ready = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    if (start.ready == nullptr) {
        *error = "CreateEvent failed";
        return false;
    }
    HANDLE thread = CreateThread(nullptr, 0, WindowThread, &start, 0, nullptr);
    if (thread == nullptr) {
        CloseHandle(start.ready);
        *error = "CreateThread failed for the hidden windows' thread";
        return false;
    }
    // Returns on failure too: WindowThread sets the event whether or not it got a control window.
    WaitForSingleObject(start.ready, INFINITE);
    CloseHandle(start.ready);
    if (start.control == nullptr) {
        WaitForSingleObject(thread, INFINITE);
        CloseHandle(thread);
        *error = "no window class or control window for the hidden windows";
        return false;
    }
    g_thread = thread;
    g_control = start.control;
    return true;
}

// With g_lock held and no window left: ends the thread.
void StopThread() {
    // The wait below happens with g_lock held; the window thread never takes that lock, so it can
    // still handle WM_CLOSE and finish.
    PostMessageW(g_control, WM_CLOSE, 0, 0);
    WaitForSingleObject(g_thread, INFINITE);
    CloseHandle(g_thread);
    g_thread = nullptr;
    g_control = nullptr;
}

}  // namespace

HWND AcquireHiddenWindow(std::string* error) {
    std::lock_guard<std::mutex> guard(g_lock);
    if (!StartThread(error)) return nullptr;
    HWND window = reinterpret_cast<HWND>(SendMessageW(g_control, kCreateWindow, 0, 0));
    if (window == nullptr) {
        *error = "CreateWindowEx failed for a hidden window (is there a display?)";
        // A failed first request would otherwise leave an idle thread; with windows still out, it
        // must stay for them.
        if (g_windows == 0) StopThread();
        return nullptr;
    }
    ++g_windows;
    return window;
}

void ReleaseHiddenWindow(HWND window) {
    std::lock_guard<std::mutex> guard(g_lock);
    if (window == nullptr || g_control == nullptr) return;
    SendMessageW(g_control, kDestroyWindow, reinterpret_cast<WPARAM>(window), 0);
    // With two windows out, the first release goes from 2 to 1 and keeps the thread; the second
    // reaches 0 and stops it.
    if (--g_windows == 0) StopThread();
}

}  // namespace qx3d
