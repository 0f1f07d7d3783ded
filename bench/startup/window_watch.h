#pragma once

#include <X11/Xlib.h>

#include <sys/types.h>

#include <chrono>
#include <optional>

// Watches the X server for top-level windows being mapped. Without a window manager every
// top-level window is a child of the root window, so its mapping shows on the root.
class WindowWatch {
public:
    // Throws std::runtime_error without a display.
    WindowWatch();
    ~WindowWatch();

    WindowWatch(const WindowWatch&) = delete;
    WindowWatch& operator=(const WindowWatch&) = delete;

    // Waits for a window of process `pid` to be mapped; the moment it was seen, or nothing
    // within `bound`. Start watching (construct) before the process starts.
    std::optional<std::chrono::steady_clock::time_point> waitForMappedWindowOf(
        pid_t pid, std::chrono::milliseconds bound);

private:
    pid_t ownerOf(Window window);

    Display* m_display = nullptr;
    Atom m_pidAtom = 0;
};
