#include "window_watch.h"

#include <X11/Xatom.h>
#include <X11/Xutil.h>
#include <X11/extensions/Xdamage.h>

#include <poll.h>

#include <stdexcept>

WindowWatch::WindowWatch() : m_display(XOpenDisplay(nullptr))
{
    if (!m_display)
        throw std::runtime_error("cannot open the X display (is DISPLAY set?)");
    int damageError = 0;
    if (!XDamageQueryExtension(m_display, &m_damageEvent, &damageError)) {
        XCloseDisplay(m_display);
        throw std::runtime_error("the X server has no DAMAGE extension");
    }
    m_pidAtom = XInternAtom(m_display, "_NET_WM_PID", False);
    XSelectInput(m_display, DefaultRootWindow(m_display), SubstructureNotifyMask);
    XSync(m_display, False);
}

WindowWatch::~WindowWatch()
{
    XCloseDisplay(m_display);
}

pid_t WindowWatch::ownerOf(Window window)
{
    Atom type = 0;
    int format = 0;
    unsigned long count = 0;
    unsigned long remaining = 0;
    unsigned char* data = nullptr;
    pid_t owner = 0;
    if (XGetWindowProperty(m_display, window, m_pidAtom, 0, 1, False, XA_CARDINAL, &type, &format,
                           &count, &remaining, &data) == Success &&
        data && format == 32 && count == 1)
        owner = static_cast<pid_t>(*reinterpret_cast<unsigned long*>(data));
    if (data)
        XFree(data);
    return owner;
}

bool WindowWatch::nextEvent(XEvent& event, Moment deadline)
{
    while (XPending(m_display) == 0) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0)
            return false;
        pollfd connection{ConnectionNumber(m_display), POLLIN, 0};
        ::poll(&connection, 1, static_cast<int>(left.count()));
    }
    XNextEvent(m_display, &event);
    return true;
}

std::optional<WindowWatch::Shown> WindowWatch::waitForMappedWindowOf(pid_t pid,
                                                                     std::chrono::milliseconds bound)
{
    const auto deadline = std::chrono::steady_clock::now() + bound;
    XEvent event;
    while (nextEvent(event, deadline)) {
        if (event.type != MapNotify)
            continue;
        const auto seen = std::chrono::steady_clock::now();
        if (ownerOf(event.xmap.window) == pid)
            return Shown{event.xmap.window, seen};
    }
    return std::nullopt;
}

bool WindowWatch::shows(Window window, uint32_t rgb)
{
    XWindowAttributes attributes;
    if (!XGetWindowAttributes(m_display, window, &attributes) || attributes.map_state != IsViewable)
        return false;
    XImage* image = XGetImage(m_display, window, 0, 0, static_cast<unsigned>(attributes.width),
                              static_cast<unsigned>(attributes.height), AllPlanes, ZPixmap);
    if (!image)
        return false;
    bool found = false;
    for (int y = 0; y < image->height && !found; ++y)
        for (int x = 0; x < image->width && !found; ++x)
            found = (XGetPixel(image, x, y) & 0xFFFFFF) == rgb;
    XDestroyImage(image);
    return found;
}

std::optional<WindowWatch::Moment> WindowWatch::waitForColourIn(Window window, uint32_t rgb,
                                                                std::chrono::milliseconds bound)
{
    const auto deadline = std::chrono::steady_clock::now() + bound;
    const Damage damage = XDamageCreate(m_display, window, XDamageReportNonEmpty);
    std::optional<Moment> seen;
    // What was drawn before the damage object existed counts too.
    if (shows(window, rgb))
        seen = std::chrono::steady_clock::now();
    XEvent event;
    while (!seen && nextEvent(event, deadline)) {
        if (event.type != m_damageEvent + XDamageNotify)
            continue;
        const auto at = std::chrono::steady_clock::now();
        XDamageSubtract(m_display, damage, None, None);
        if (shows(window, rgb))
            seen = at;
    }
    XDamageDestroy(m_display, damage);
    XSync(m_display, False);
    return seen;
}
