# SPDX-License-Identifier: GPL-3.0-or-later
"""The real mapclient on a private Xvfb display, driven with xdotool and read with ImageMagick.

Shared by the tests that start the client as a user would: with no --server, so it runs the
bundled map service itself, and from an installed desktop entry.
"""
import ctypes
import ctypes.util
import os
import shutil
import signal
import subprocess
import sys
import time

WAIT_LIMIT = 120                   # a debug service loading its map data on a busy machine
MAP_LEFT, MAP_TOP = 24, 208        # map area in the window's client area
AREA_WIDTH, AREA_HEIGHT = 400, 297  # the part of the image the map area shows
MAP_QUERY_BUTTON = (224, 172)
LAND = (0xE8, 0xE2, 0xC8)
SEA = (0xA9, 0xCB, 0xE8)
TOOLS = ("Xvfb", "xdotool", "import", "convert")


def fail(message):
    print("FAIL: " + message, flush=True)
    sys.exit(1)


def missing_tools():
    return [tool for tool in TOOLS if not shutil.which(tool)]


def wait_for(condition, what, limit=WAIT_LIMIT):
    deadline = time.monotonic() + limit
    while time.monotonic() < deadline:
        value = condition()
        if value:
            return value
        time.sleep(0.1)
    fail("timed out after %d s waiting for %s" % (limit, what))


def process_exists(pid):
    """A zombie counts as ended: it runs no more, whoever reaps it."""
    try:
        with open("/proc/%d/stat" % pid) as stat:
            return stat.read().rsplit(")", 1)[1].split()[0] != "Z"
    except (FileNotFoundError, ProcessLookupError):
        return False


def children(pid):
    found = []
    for entry in os.listdir("/proc"):
        if entry.isdigit():
            try:
                with open("/proc/%s/stat" % entry) as stat:
                    fields = stat.read().rsplit(")", 1)[1].split()
            except OSError:
                continue
            if int(fields[1]) == pid and fields[0] != "Z":
                found.append(int(entry))
    return found


class Display:
    """Xvfb on a display number it picks itself; DISPLAY is set while it runs."""

    def __enter__(self):
        read_end, write_end = os.pipe()
        self.server = subprocess.Popen(
            ["Xvfb", "-displayfd", str(write_end), "-screen", "0", "1024x768x24",
             "-nolisten", "tcp"],
            pass_fds=(write_end,), stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        os.close(write_end)
        number = b""
        with os.fdopen(read_end, "rb") as announced:
            number = announced.readline().strip()
        if not number.isdigit():
            self.server.kill()
            self.server.wait()
            fail("Xvfb named no display")
        os.environ["DISPLAY"] = ":" + number.decode()
        return self

    def __exit__(self, *exc):
        self.server.terminate()
        self.server.wait()


def find_window(title):
    """The id of a visible window whose title matches the pattern, or None."""
    found = subprocess.run(["xdotool", "search", "--onlyvisible", "--name", title],
                           capture_output=True, text=True, timeout=WAIT_LIMIT).stdout.split()
    return found[0] if found else None


class Client:
    """One mapclient process and its window."""

    def __init__(self, command, cwd, env, log_path, stderr_closed=False):
        """With stderr_closed, standard error is a pipe whose reading end is closed at
        once, as when the terminal or launcher that started the client has gone away."""
        self.log_path = log_path
        with open(log_path, "wb") as log:
            self.process = subprocess.Popen(command, cwd=cwd, env=env, stdout=subprocess.DEVNULL,
                                            stderr=subprocess.PIPE if stderr_closed else log)
        if stderr_closed:
            self.process.stderr.close()
        self.window = wait_for(self.find_window, "the window")
        self.xdotool("windowmove", "--sync", self.window, 0, 0)

    def find_window(self):
        if self.process.poll() is not None:
            fail("the client ended with status %d before its window showed:\n%s"
                 % (self.process.returncode, self.log()))
        return find_window("^Form1$")

    def ended_or(self, value):
        """value, unless the client has ended, which fails the test."""
        if self.process.poll() is not None:
            fail("the client ended with status %d" % self.process.returncode)
        return value

    def xdotool(self, *arguments):
        subprocess.run(["xdotool"] + [str(a) for a in arguments], check=True,
                       timeout=WAIT_LIMIT)

    def log(self):
        with open(self.log_path, "rb") as log:
            return log.read().decode("utf-8", "replace")

    def service(self):
        """The process id of the map service the client started."""
        return wait_for(lambda: children(self.process.pid), "the client's map service")[0]

    def first_map(self, picture_path, logged=True):
        """The map the client shows by itself once its own service answers, as query()."""
        return self.query(picture_path, logged, press=False)

    def query(self, picture_path, logged=True, press=True):
        """Presses Map Query; returns the map area once it shows the downloaded picture.
        logged: the service's log reaches log_path, so the request is seen there first."""
        before = self.log().count("GET /image.png?") if press else 0
        if press:
            self.xdotool("mousemove", "--window", self.window, *MAP_QUERY_BUTTON, "click", 1)
        if logged:
            wait_for(lambda: self.log().count("GET /image.png?") > before,
                     "the image request in the service's log")
        wait_for(lambda: self.ended_or(os.path.exists(picture_path)), picture_path)

        def shown():
            area = self.map_area()
            return area if area == rgb(picture_path, (0, 0, AREA_WIDTH, AREA_HEIGHT)) else None

        return wait_for(shown, "the map area to show " + picture_path, limit=30)

    def map_area(self):
        path = self.log_path + ".png"
        self.xdotool("mousemove", 1000, 760)  # keep the pointer off the map
        subprocess.run(["import", "-window", self.window, path], check=True,
                       timeout=WAIT_LIMIT)
        return rgb(path, (MAP_LEFT, MAP_TOP, AREA_WIDTH, AREA_HEIGHT))

    def close_window(self):
        """Asks the window to close as a window manager's close button does."""
        send_delete_window(int(self.window))

    def close_and_expect_exit(self, context):
        """Closes the window; the client must then end with status 0 within half a minute."""
        self.close_window()
        try:
            status = self.process.wait(30)
        except subprocess.TimeoutExpired:
            fail("%s, the client did not end when its window was closed" % context)
        if status != 0:
            fail("%s, the client ended with status %d after its window closed" % (context, status))

    def stop(self):
        if self.process.poll() is None:
            self.process.kill()
        self.process.wait()


def rgb(path, crop):
    """The cropped area of an image as raw 8-bit RGB bytes."""
    left, top, width, height = crop
    return subprocess.run(
        ["convert", path, "-crop", "%dx%d+%d+%d" % (width, height, left, top), "+repage",
         "-depth", "8", "rgb:-"], capture_output=True, check=True).stdout


def count_colour(pixels, colour):
    wanted = bytes(colour)
    return sum(1 for i in range(0, len(pixels), 3) if pixels[i:i + 3] == wanted)


class _ClientMessage(ctypes.Structure):
    _fields_ = [("type", ctypes.c_int), ("serial", ctypes.c_ulong),
                ("send_event", ctypes.c_int), ("display", ctypes.c_void_p),
                ("window", ctypes.c_ulong), ("message_type", ctypes.c_ulong),
                ("format", ctypes.c_int), ("data", ctypes.c_long * 5)]


class _Event(ctypes.Union):
    _fields_ = [("xclient", _ClientMessage), ("pad", ctypes.c_long * 24)]


def send_delete_window(window):
    """WM_DELETE_WINDOW through libX11: what a close button sends, with no window manager."""
    x11 = ctypes.CDLL(ctypes.util.find_library("X11"))
    x11.XOpenDisplay.restype = ctypes.c_void_p
    x11.XOpenDisplay.argtypes = [ctypes.c_char_p]
    x11.XInternAtom.restype = ctypes.c_ulong
    x11.XInternAtom.argtypes = [ctypes.c_void_p, ctypes.c_char_p, ctypes.c_int]
    x11.XSendEvent.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int, ctypes.c_long,
                               ctypes.POINTER(_Event)]
    x11.XFlush.argtypes = [ctypes.c_void_p]
    x11.XCloseDisplay.argtypes = [ctypes.c_void_p]
    display = x11.XOpenDisplay(None)
    if not display:
        fail("cannot open the X display")
    event = _Event()
    event.xclient.type = 33  # ClientMessage
    event.xclient.window = window
    event.xclient.message_type = x11.XInternAtom(display, b"WM_PROTOCOLS", 0)
    event.xclient.format = 32
    event.xclient.data[0] = x11.XInternAtom(display, b"WM_DELETE_WINDOW", 0)
    x11.XSendEvent(display, window, 0, 0, ctypes.byref(event))
    x11.XFlush(display)
    x11.XCloseDisplay(display)


def check_service_ends(service, how):
    deadline = time.monotonic() + 15
    while process_exists(service):
        if time.monotonic() > deadline:
            os.kill(service, signal.SIGKILL)  # no orphan of the test's own either
            fail("the map service (pid %d) still ran 15 s after %s" % (service, how))
        time.sleep(0.1)
    print("ok: the map service ended after %s" % how, flush=True)


def kill_and_check(client):
    """SIGKILL gives the client no chance to clean up; its service must end all the same."""
    service = client.service()
    os.kill(client.process.pid, signal.SIGKILL)
    client.process.wait()
    check_service_ends(service, "the client was killed")
