// Top-level window captions, visible to every process of the desktop session.
//
// A program that shows a window registers its caption; FindWindowA in any
// process of the same session (the DISPLAY value, else WAYLAND_DISPLAY, else
// "console") then finds it. Each registration is a file holding the caption
// in a per-session directory of the user's own (in $XDG_RUNTIME_DIR, else in
// the user's state folder; one per machine root), locked by its owner for
// as long as the registration lives. The kernel drops the lock when the owner
// dies, however it dies, so a file nobody holds is stale: lookups skip and
// remove it.
#pragma once

#include "platform/win32/win_types.h"

#include <filesystem>
#include <string_view>

namespace orv {

// The directory holding this session's registrations (not created here).
std::filesystem::path windowRegistryDir();

// A caption registered for the lifetime of the object.
class RegisteredWindow {
public:
    explicit RegisteredWindow(std::string_view caption);
    ~RegisteredWindow();
    RegisteredWindow(const RegisteredWindow&) = delete;
    RegisteredWindow& operator=(const RegisteredWindow&) = delete;

    // False when the registry could not be written (the caption stays unseen).
    bool registered() const { return m_fd >= 0; }
    // What FindWindowA returns for this caption; null when not registered.
    HWND hwnd() const { return m_hwnd; }

private:
    int m_fd = -1;
    std::filesystem::path m_file;
    HWND m_hwnd = nullptr;
};

} // namespace orv

// Finds a registered top-level window by caption, compared without regard to
// ASCII case; a null caption matches any window. className is not checked.
// Returns an opaque non-null HWND when found, null otherwise.
HWND FindWindowA(LPCSTR className, LPCSTR caption);

// The process that registered a window found by FindWindowA (stored in
// *processId when not null); returns the same id as the thread id, 0 for null.
DWORD GetWindowThreadProcessId(HWND window, LPDWORD processId);

// Asks the program that registered the window to bring it forward. It is
// asked by SIGURG, whose default is to be ignored, so that a program that
// does not answer (orv::bringForwardOnRequest) comes to no harm; only a
// live process of the caller's own user is asked. FALSE when none was.
BOOL SetForegroundWindow(HWND window);
