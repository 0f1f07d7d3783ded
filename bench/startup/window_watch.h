#pragma once

#include <X11/Xlib.h>

#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <optional>

// Watches the X server for top-level windows being mapped. Without a window manager every
// top-level window is a child of the root window, so its mapping shows on the root.
class WindowWatch {
public:
    using Moment = std::chrono::steady_clock::time_point;

    struct Shown {
        Window window;
        Moment at;
    };

    // Throws std::runtime_error without a display or without the DAMAGE extension.
    WindowWatch();
    ~WindowWatch();

    WindowWatch(const WindowWatch&) = delete;
    WindowWatch& operator=(const WindowWatch&) = delete;

    // Waits for a window of process `pid` to be mapped; the window and the moment it was
    // seen, or nothing within `bound`. Start watching (construct) before the process starts.
    std::optional<Shown> waitForMappedWindowOf(pid_t pid, std::chrono::milliseconds bound);

    // Waits, by the window's damage reports, until some pixel of it has the colour `rgb`;
    // the moment it was seen, or nothing within `bound`.
    std::optional<Moment> waitForColourIn(Window window, uint32_t rgb, std::chrono::milliseconds bound);

private:
    pid_t ownerOf(Window window);
    bool shows(Window window, uint32_t rgb);
    // Waits for the next event until deadline; false once it has passed.
    bool nextEvent(XEvent& event, Moment deadline);

    Display* m_display = nullptr;
    Atom m_pidAtom = 0;
    int m_damageEvent = 0;
};
