#!/usr/bin/env python3
# SPDX-License-Identifier: GPL-3.0-or-later
"""The real mapclient window read through the accessibility bus.

Starts Xvfb on a display of its own, a private D-Bus session with the AT-SPI bus, a
scripted map service on 127.0.0.1 and the real client; then finds every control by its
accessible name, checks that labels and fields are tied together, that the map area
describes its view before and after a query, and that the window can be operated from
the keyboard: the focus order and Space on the buttons.
Every wait is bounded; the whole run is killed after RUN_LIMIT seconds. --time-scale
stretches every limit for slow builds (the sanitizer build).
"""
import argparse
import http.server
import os
import signal
import struct
import subprocess
import sys
import tempfile
import threading
import time
import zlib

sys.dont_write_bytecode = True  # nothing written into the source tree
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), os.pardir, "support"))
from virtual_display import DisplayError, VirtualDisplay  # noqa: E402

RUN_LIMIT = 180
WAIT_LIMIT = 30
# Key presses travel X server -> Qt -> AT-SPI; this is how long one may take to show.
STEP_LIMIT = 5

EDIT_CAPTIONS = ["MAP Server", "Proxy", "Lat", "Long", "Zoom", "Point", "ID", "Lat", "Long"]
MEMO_CAPTIONS = ["Points Stream", "Memo"]
BUTTON_CAPTIONS = ["Map Query", "Import...", "Export...", "Apply", "Cancel"]
# Keyboard order of the controls that take focus (the disabled view fields do not, nor the
# page memo while it lies below the window at its start size).
FOCUS_ORDER = [
    ("push button", "Map Query"), ("canvas", "Map"), ("text", "Proxy"), ("text", "Memo"),
    ("text", "Point"), ("push button", "Apply"), ("push button", "Cancel"),
    ("push button", "Import..."), ("push button", "Export..."), ("text", "Points Stream"),
]
VIEW = {"cLat": "47.5", "cLong": "19.25", "ZoomCurrent": "400", "ZoomOut": "800",
        "cWest": "19.15", "cNorth": "47.56", "ScaleLat": "-0.0004", "ScaleLong": "0.0005"}


def fail(message):
    print("FAIL: " + message, flush=True)
    sys.exit(1)


# --------------------------------------------------------------------------------------
# Outer process: the display and the session bus


def run_outer(args):
    with tempfile.TemporaryDirectory() as work:
        try:
            display = VirtualDisplay(os.path.join(work, "xvfb.log"), WAIT_LIMIT)
        except DisplayError as error:
            fail(str(error))
        with display:
            # The session bus, and the accessibility bus it starts on demand, are this
            # run's own: dbus-run-session ends them with the inner process.
            env = dict(os.environ, DISPLAY=display.name, QT_QPA_PLATFORM="xcb",
                       QT_LINUX_ACCESSIBILITY_ALWAYS_ON="1", QT_ACCESSIBILITY="1",
                       XDG_RUNTIME_DIR=work, HOME=work)
            env.pop("WAYLAND_DISPLAY", None)
            inner = subprocess.Popen(
                ["dbus-run-session", "--", sys.executable, os.path.abspath(__file__),
                 "--inner", "--client", args.client, "--work", work,
                 "--time-scale", str(args.time_scale)],
                env=env, start_new_session=True)
            try:
                status = inner.wait(RUN_LIMIT)
            except subprocess.TimeoutExpired:
                os.killpg(inner.pid, signal.SIGKILL)
                inner.wait()
                fail("the run took longer than %d seconds" % RUN_LIMIT)
            if status != 0 and display.messages():
                print("Xvfb on %s said:\n%s" % (display.name, display.messages()), flush=True)
            return status


# --------------------------------------------------------------------------------------
# The scripted map service


def png_bytes(width, height, rgb):
    def chunk(kind, data):
        return (struct.pack(">I", len(data)) + kind + data +
                struct.pack(">I", zlib.crc32(kind + data) & 0xFFFFFFFF))
    row = b"\x00" + bytes(rgb) * width
    return (b"\x89PNG\r\n\x1a\n" +
            chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, 2, 0, 0, 0)) +
            chunk(b"IDAT", zlib.compress(row * height)) + chunk(b"IEND", b""))


def map_page():
    lines = ["var %s = %s;" % (k, v) for k, v in VIEW.items()]
    lines += ['var Retriever = "/map?";', 'var imagename = "/image.png?v=1";']
    return ("<html><head><script>\n" + "\n".join(lines) +
            "\n</script></head><body></body></html>\n").encode()


class MapService(http.server.BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"
    routes = {
        "/": (b'<html><script>window.location.href = "/map?rq=start";</script></html>',
              "text/html"),
        "/map": (map_page(), "text/html"),
        "/image.png": (png_bytes(400, 300, (40, 120, 200)), "image/png"),
    }

    def do_GET(self):
        body, kind = self.routes.get(self.path.split("?")[0], (b"not here", "text/plain"))
        self.send_response(200 if kind != "text/plain" else 404)
        self.send_header("Content-Type", kind)
        self.send_header("Content-Length", str(len(body)))
        self.end_headers()
        self.wfile.write(body)

    def log_message(self, *args):
        pass


# --------------------------------------------------------------------------------------
# Inner process: the client on the accessibility bus


def wait_for(condition, what, limit=None):
    deadline = time.monotonic() + (limit or WAIT_LIMIT)
    while time.monotonic() < deadline:
        value = condition()
        if value:
            return value
        time.sleep(0.1)
    fail("timed out waiting for " + what)


class Window:
    def __init__(self, pyatspi, app):
        self.pyatspi = pyatspi
        self.app = app

    def nodes(self, node=None, depth=0):
        node = node or self.app
        yield node
        if depth < 12:
            for child in node:
                if child is not None:
                    yield from self.nodes(child, depth + 1)

    def find(self, role, name):
        return [n for n in self.nodes() if n.getRoleName() == role and n.name == name]

    def one(self, role, name):
        found = self.find(role, name)
        if len(found) != 1:
            fail("%d controls of role %s named %r, expected one" % (len(found), role, name))
        return found[0]

    def focused(self):
        for node in self.nodes():
            if node.getRoleName() != "filler" and \
                    node.getState().contains(self.pyatspi.STATE_FOCUSED):
                return (node.getRoleName(), node.name)
        return None

    def text(self, node):
        text = node.queryText()
        return text.getText(0, text.characterCount)

    def key(self, *keys):
        subprocess.run(["xdotool", "key", "--clearmodifiers", *keys], check=True, timeout=10)

    def focus(self, role, name):
        self.one(role, name).queryComponent().grabFocus()
        wait_for(lambda: self.focused() == (role, name), "focus on %s %r" % (role, name),
                 STEP_LIMIT)


def check_names(window):
    edits = [n.name for n in window.nodes() if n.getRoleName() == "text"]
    for caption in set(EDIT_CAPTIONS + MEMO_CAPTIONS):
        expected = (EDIT_CAPTIONS + MEMO_CAPTIONS).count(caption)
        if edits.count(caption) != expected:
            fail("%d text fields named %r, expected %d (all: %s)"
                 % (edits.count(caption), caption, expected, edits))
    for caption in MEMO_CAPTIONS:
        memo = window.one("text", caption)
        if not memo.getState().contains(window.pyatspi.STATE_MULTI_LINE):
            fail("the field named %r is not multi-line" % caption)
    for caption in BUTTON_CAPTIONS:
        window.one("push button", caption)
    print("ok: every field, memo and button found by its caption", flush=True)

    # Each field's label points at it, and it back at its label.
    for field in window.nodes():
        if field.getRoleName() != "text" or field.name not in EDIT_CAPTIONS + MEMO_CAPTIONS:
            continue
        labels = targets(window, field, window.pyatspi.RELATION_LABELLED_BY)
        if [(l.getRoleName(), l.name) for l in labels] != [("label", field.name)]:
            fail("field %r is labelled by %s" % (field.name, [l.name for l in labels]))
        if not any(same(t, field) for t in
                   targets(window, labels[0], window.pyatspi.RELATION_LABEL_FOR)):
            fail("label %r is not the label for its field" % field.name)
    print("ok: every caption is the label of its field", flush=True)


def targets(window, node, relation_type):
    found = []
    for relation in node.getRelationSet():
        if relation.getRelationType() == relation_type:
            found += [relation.getTarget(i) for i in range(relation.getNTargets())]
    return found


def same(a, b):
    def identity(node):
        return (node.getRoleName(), node.name, node.getIndexInParent())
    return identity(a) == identity(b)


def map_description(window):
    described = [n for n in window.nodes() if n.name == "Map" and n.description]
    if len(described) != 1:
        fail("%d map areas named 'Map' with a description, expected one" % len(described))
    return described[0].description


def check_keyboard(window):
    # The map query from the keyboard: the focus starts on its button.
    wait_for(lambda: window.focused() == FOCUS_ORDER[0], "the first focus on Map Query")
    before = map_description(window)
    if "Map Query" not in before:
        fail("the empty map area says %r" % before)
    window.key("space")
    after = ("Map centred at latitude %s, longitude %s, zoom %s. Arrow keys move the map by "
             "a quarter, + and - zoom by two, Ctrl+C copies the centre." % (
                 VIEW["cLat"], VIEW["cLong"], VIEW["ZoomCurrent"]))
    wait_for(lambda: map_description(window) == after, "the map area to describe the view")
    print("ok: the map area describes its view: %r" % after, flush=True)

    # Tab steps through the documented order, memos included.
    for start in range(len(FOCUS_ORDER) - 1):
        current = FOCUS_ORDER[start]
        window.focus(*current)
        window.key("Tab")
        wait_for(lambda: window.focused() == FOCUS_ORDER[start + 1],
                 "Tab from %r to reach %r (focus is on %r)"
                 % (current[1], FOCUS_ORDER[start + 1][1], window.focused()), STEP_LIMIT)
    window.focus(*FOCUS_ORDER[1])
    window.key("shift+Tab")
    wait_for(lambda: window.focused() == FOCUS_ORDER[0], "Shift+Tab back to Map Query",
             STEP_LIMIT)
    print("ok: Tab follows the keyboard order", flush=True)

    # Points typed into the stream memo, imported and exported with Space.
    stream = window.one("text", "Points Stream")
    window.focus("text", "Points Stream")
    window.key("ctrl+a", "Delete")
    wait_for(lambda: window.text(stream) == "", "the points memo to empty", STEP_LIMIT)
    typed = ["Name;Lat;Long;Memo", "Harbour;47.5;19.04;quay"]
    subprocess.run(["xdotool", "type", "--delay", "20", typed[0]], check=True, timeout=20)
    window.key("Return")
    subprocess.run(["xdotool", "type", "--delay", "20", typed[1]], check=True, timeout=20)
    wait_for(lambda: window.text(stream) == "\n".join(typed), "the typed points", STEP_LIMIT)
    window.focus("push button", "Import...")
    window.key("space")
    window.focus("text", "Points Stream")
    window.key("ctrl+a", "Delete")
    wait_for(lambda: window.text(stream) == "", "the points memo to empty", STEP_LIMIT)
    window.focus("push button", "Export...")
    window.key("space")
    # The table starts empty and the import added only the typed point.
    wait_for(lambda: window.text(stream) == "\n".join(typed),
             "Export... to write the imported point (memo: %r)" % window.text(stream),
             STEP_LIMIT)
    print("ok: Space on Import... and Export... moves the points through the memo",
          flush=True)


def run_inner(args):
    import pyatspi

    service = http.server.ThreadingHTTPServer(("127.0.0.1", 0), MapService)
    threading.Thread(target=service.serve_forever, daemon=True).start()
    base = "http://127.0.0.1:%d" % service.server_address[1]
    client = subprocess.Popen([args.client, "--server", base], cwd=args.work)
    try:
        def application():
            if client.poll() is not None:
                fail("mapclient ended (status %d) before it showed on the accessibility bus"
                     % client.returncode)
            for app in pyatspi.Registry.getDesktop(0):
                if app is not None and app.get_process_id() == client.pid:
                    return app
            return None
        app = wait_for(application, "mapclient on the accessibility bus")
        window_id = wait_for(lambda: subprocess.run(
            ["xdotool", "search", "--onlyvisible", "--pid", str(client.pid)],
            capture_output=True, text=True, timeout=10).stdout.split(), "the window")[0]
        subprocess.run(["xdotool", "windowfocus", "--sync", window_id], check=True, timeout=10)
        window = Window(pyatspi, app)
        wait_for(lambda: window.find("push button", "Map Query"), "the window's controls")
        check_names(window)
        check_keyboard(window)
    finally:
        client.terminate()
        try:
            client.wait(10)
        except subprocess.TimeoutExpired:
            client.kill()
            client.wait()
        service.shutdown()
    print("accessibility: all checks passed", flush=True)
    return 0


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--client", required=True)
    parser.add_argument("--inner", action="store_true")
    parser.add_argument("--work")
    parser.add_argument("--time-scale", type=float, default=1.0)
    args = parser.parse_args()
    global RUN_LIMIT, WAIT_LIMIT, STEP_LIMIT
    RUN_LIMIT *= args.time_scale
    WAIT_LIMIT *= args.time_scale
    STEP_LIMIT *= args.time_scale
    sys.exit(run_inner(args) if args.inner else run_outer(args))


if __name__ == "__main__":
    main()
