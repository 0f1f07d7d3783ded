#!/usr/bin/env python3
# SPDX-License-Identifier: GPL-3.0-or-later
"""The real mapclient window against the real map service under Xvfb, driven with xdotool.

Checks that "Map Query" shows the service's picture in the map area (land and sea where
the view puts them), that a click and a dragged rectangle become the draw requests the
view implies, and that the same works through a real HTTP proxy (tinyproxy).
Exit code 77 means a tool this test needs is missing.
"""
import argparse
import os
import re
import shutil
import socket
import subprocess
import sys
import tempfile
import time
import urllib.request

sys.dont_write_bytecode = True  # nothing written into the source tree
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), os.pardir, "support"))
from virtual_display import DisplayError, VirtualDisplay  # noqa: E402

MAP_LEFT, MAP_TOP = 24, 208            # map area in the window's client area
AREA_WIDTH, AREA_HEIGHT = 400, 297      # the part of the image that the pointer reaches
MAP_QUERY_BUTTON = (224, 172)
PROXY_FIELD = (224, 90)
ZOOM_SPAN_UNIT = 0.000381469921875
MINIMUM_ZOOM = 20
LAND = (0xE8, 0xE2, 0xC8)
SEA = (0xA9, 0xCB, 0xE8)
TIMEOUT = 30
# Between two looks at the window while waiting for it to show a picture.
LOOK_INTERVAL = 0.1


def fail(message):
    print("FAIL: " + message, flush=True)
    sys.exit(1)


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def wait_for(condition, what, timeout=TIMEOUT):
    deadline = time.monotonic() + timeout
    while time.monotonic() < deadline:
        value = condition()
        if value:
            return value
        time.sleep(0.05)
    fail("timed out waiting for " + what)


class Session:
    def __init__(self, args, work):
        self.args = args
        self.work = work
        self.processes = []
        self.display = None
        self.server_log = os.path.join(work, "mapserver.log")

    def start(self, command, **kwargs):
        process = subprocess.Popen(command, **kwargs)
        self.processes.append(process)
        return process

    def close(self):
        for process in reversed(self.processes):
            process.terminate()
            try:
                process.wait(5)
            except subprocess.TimeoutExpired:
                process.kill()
                process.wait()
        if self.display:
            self.display.stop()

    def start_display(self):
        try:
            self.display = VirtualDisplay(os.path.join(self.work, "xvfb.log"), TIMEOUT)
        except DisplayError as error:
            fail(str(error))
        os.environ["DISPLAY"] = self.display.name

    def start_service(self):
        log = open(self.server_log, "w")
        server = self.start([self.args.server, "--port", "0", "--data", self.args.data],
                            stdout=subprocess.PIPE, stderr=log, text=True)
        line = server.stdout.readline()
        match = re.match(r"listening on ([\d.]+):(\d+)", line)
        if not match:
            fail("the map service did not start: " + line + open(self.server_log).read())
        self.base = "http://127.0.0.1:" + match.group(2)

    def start_client(self):
        env = dict(os.environ, QT_QPA_PLATFORM="xcb")
        self.start([self.args.client, "--server", self.base], cwd=self.work, env=env,
                   stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        output = subprocess.run(["xdotool", "search", "--sync", "--onlyvisible", "--name", "^Form1$"],
                                capture_output=True, text=True, timeout=TIMEOUT).stdout.split()
        if not output:
            fail("the window did not show")
        self.window = output[0]
        subprocess.run(["xdotool", "windowmove", "--sync", self.window, "0", "0"], timeout=TIMEOUT)
        subprocess.run(["xdotool", "windowfocus", "--sync", self.window], timeout=TIMEOUT)

    def xdotool(self, *arguments):
        subprocess.run(["xdotool"] + [str(a) for a in arguments], check=True, timeout=TIMEOUT)

    def click(self, x, y):
        self.xdotool("mousemove", "--window", self.window, x, y, "click", 1)

    def drag(self, start, end):
        self.xdotool("mousemove", "--window", self.window, MAP_LEFT + start[0], MAP_TOP + start[1],
                     "mousedown", 1)
        for step in range(1, 6):
            x = start[0] + (end[0] - start[0]) * step // 5
            y = start[1] + (end[1] - start[1]) * step // 5
            self.xdotool("mousemove", "--window", self.window, MAP_LEFT + x, MAP_TOP + y)
        self.xdotool("mouseup", 1)

    def log_lines(self):
        with open(self.server_log) as log:
            return log.read().splitlines()

    def run_query(self, action, what):
        """Runs action and waits for the query it starts to end: the service has served a
        page and its image, the client has written all of that image to map.png, and the map
        area shows it (the window paints the new picture as the query ends). Returns the page
        request's target and the land and sea pixels shown."""
        before = len(self.log_lines())
        action()

        def served():
            # Log lines: time, client, method, target, status, bytes, "B", time taken.
            lines = [l.split() for l in self.log_lines()[before:]]
            requests = [l for l in lines if len(l) > 5 and l[2] == "GET"]
            pages = [l for l in requests if l[3].startswith("/map?")]
            images = [l for l in requests if l[3].startswith("/image.png?")]
            return (pages, images) if pages and images else None

        pages, images = wait_for(served, "the page and image requests")
        size = int(images[-1][5])
        map_png = os.path.join(self.work, "map.png")
        wait_for(lambda: os.path.getsize(map_png) == size, "all %d bytes of map.png" % size)
        return pages[-1][3], self.wait_map_shown(what)

    def wait_map_shown(self, what):
        picture = rgb_pixels(os.path.join(self.work, "map.png"))
        self.xdotool("mousemove", 900, 700)  # keep the pointer off the map
        deadline = time.monotonic() + TIMEOUT
        while True:
            differing, counts = compare_map(self.screenshot(), picture)
            if differing == 0:
                return counts
            if time.monotonic() > deadline:
                fail("%s: %d pixels of the map area differ from map.png" % (what, differing))
            time.sleep(LOOK_INTERVAL)

    def screenshot(self):
        path = os.path.join(self.work, "window.png")
        subprocess.run(["import", "-window", self.window, path], check=True, timeout=TIMEOUT)
        return rgb_pixels(path, (MAP_LEFT, MAP_TOP, AREA_WIDTH, AREA_HEIGHT))


def rgb_pixels(path, crop=None):
    command = ["convert", path]
    if crop:
        command += ["-crop", "%dx%d+%d+%d" % (crop[2], crop[3], crop[0], crop[1]), "+repage"]
    size = subprocess.run(["identify", "-format", "%w %h", path], capture_output=True, text=True,
                          check=True).stdout.split()
    width = crop[2] if crop else int(size[0])
    data = subprocess.run(command + ["-depth", "8", "rgb:-"], capture_output=True, check=True).stdout
    return width, data


def pixel(image, x, y):
    width, data = image
    offset = (y * width + x) * 3
    return tuple(data[offset:offset + 3])


def page_view(base, target):
    page = urllib.request.urlopen(base + target, timeout=TIMEOUT).read().decode("latin-1")
    view = {}
    for key in ("cLat", "cLong", "cWest", "cNorth", "ScaleLat", "ScaleLong", "ZoomCurrent", "ZoomOut"):
        match = re.search(r"var %s = ([^;]*);" % key, page)
        view[key] = float(match.group(1).strip('"'))
    return view


def request_values(target):
    values = dict(re.findall(r"[?&](\w+)=([^&]*)", target))
    return float(values["lat"]), float(values["long"]), int(values["zoom"])


def compare_map(shown, picture):
    """The pixels of the map area that differ from the picture, and its land and sea pixels."""
    differing = 0
    counts = {LAND: 0, SEA: 0}
    for y in range(AREA_HEIGHT):
        for x in range(AREA_WIDTH):
            expected = pixel(picture, x, y)
            if pixel(shown, x, y) != expected:
                differing += 1
            elif expected in counts:
                counts[expected] += 1
    return differing, counts


def close_enough(a, b):
    return abs(a - b) <= 1e-9 * max(1.0, abs(a), abs(b))


def check_click(session, page_target):
    view = page_view(session.base, page_target)
    x, y = 150, 100
    target, _ = session.run_query(lambda: session.click(MAP_LEFT + x, MAP_TOP + y), "clicked")
    lat, lon, zoom = request_values(target)
    if not (close_enough(lat, view["cNorth"] + y * view["ScaleLat"]) and
            close_enough(lon, view["cWest"] + x * view["ScaleLong"]) and
            zoom == round(view["ZoomCurrent"])):
        fail("click at (%d, %d) asked for %s in view %s" % (x, y, target, view))
    return target


def check_rectangle(session, page_target):
    view = page_view(session.base, page_target)
    start, end = (100, 80), (301, 231)
    target, _ = session.run_query(lambda: session.drag(start, end), "zoomed in")
    lat, lon, zoom = request_values(target)
    to_lat = lambda row: view["cNorth"] + row * view["ScaleLat"]
    to_lon = lambda column: view["cWest"] + column * view["ScaleLong"]
    span_zoom = max(round(abs(to_lat(end[1]) - to_lat(start[1])) / ZOOM_SPAN_UNIT),
                    round(abs(to_lon(end[0]) - to_lon(start[0])) / ZOOM_SPAN_UNIT), MINIMUM_ZOOM)
    centre_lat = to_lat(end[1] - abs(start[1] - end[1]) // 2)
    centre_lon = to_lon(end[0] - abs(start[0] - end[0]) // 2)
    if not (zoom == span_zoom and close_enough(lat, centre_lat) and close_enough(lon, centre_lon)):
        fail("rectangle %s-%s asked for %s in view %s" % (start, end, target, view))
    return target


def start_proxy(session):
    port = free_port()
    config = os.path.join(session.work, "tinyproxy.conf")
    log = os.path.join(session.work, "tinyproxy.log")
    with open(config, "w") as conf:
        conf.write("Port %d\nListen 127.0.0.1\nAllow 127.0.0.1\nTimeout 30\nLogLevel Info\n"
                   "LogFile \"%s\"\nPidFile \"%s\"\nMaxClients 10\n"
                   % (port, log, os.path.join(session.work, "tinyproxy.pid")))
    session.start(["tinyproxy", "-d", "-c", config], stdout=subprocess.DEVNULL,
                  stderr=subprocess.DEVNULL)

    def listening():
        try:
            socket.create_connection(("127.0.0.1", port), timeout=1).close()
            return True
        except OSError:
            return False

    wait_for(listening, "tinyproxy")
    return port, log


def arguments(tools):
    """The --client, --server and --data paths, made absolute; None, after saying why, when
    one of the tools or the map data is missing (the test then skips with exit code 77)."""
    parser = argparse.ArgumentParser()
    parser.add_argument("--client", required=True)
    parser.add_argument("--server", required=True)
    parser.add_argument("--data", required=True)
    args = parser.parse_args()
    args.client, args.server, args.data = map(os.path.abspath, (args.client, args.server, args.data))
    for tool in tools:
        # nginx lives in /usr/sbin, which an ordinary user's PATH may lack.
        if not shutil.which(tool) and not os.path.exists("/usr/sbin/" + tool):
            print("SKIP: %s is not installed" % tool)
            return None
    if not os.path.exists(os.path.join(args.data, "world.mapdata")):
        print("SKIP: the map is not prepared (scripts/fetch-map-data.sh, then build)")
        return None
    return args


def main():
    args = arguments(("Xvfb", "xdotool", "import", "convert", "identify", "tinyproxy"))
    if not args:
        return 77

    work = tempfile.mkdtemp(prefix="mapclient-e2e-")
    session = Session(args, work)
    try:
        session.start_display()
        session.start_service()
        session.start_client()

        page, counts = session.run_query(lambda: session.click(*MAP_QUERY_BUTTON), "first query")
        if counts[LAND] < 1000:
            fail("the first map shows no land: %s" % counts)
        print("first query: map area shows map.png, %d land pixels" % counts[LAND])

        # Zoom out (a drag towards the upper left) until the sea shows.
        for _ in range(8):
            if counts[SEA] >= 1000:
                break
            page, counts = session.run_query(lambda: session.drag((300, 250), (100, 50)),
                                             "zoomed out")
        if counts[SEA] < 1000 or counts[LAND] < 1000:
            fail("no view with both land and sea after zooming out: %s" % counts)
        print("zoomed out: %d land and %d sea pixels where map.png has them"
              % (counts[LAND], counts[SEA]))

        page = check_click(session, page)
        print("click re-centred with", page)
        page = check_rectangle(session, page)
        print("rectangle zoomed in with", page)

        port, proxy_log = start_proxy(session)
        session.click(*PROXY_FIELD)
        session.xdotool("type", "--delay", "20", "127.0.0.1:%d" % port)
        page, _ = session.run_query(lambda: session.click(*MAP_QUERY_BUTTON),
                                    "through the proxy")
        with open(proxy_log) as log:
            if not re.search(r"GET http://127\.0\.0\.1:\d+/map\?", log.read()):
                fail("the page request did not go through the proxy")
        check_click(session, page)
        print("through tinyproxy: query and click work")
    finally:
        session.close()
        shutil.rmtree(work, ignore_errors=True)
    return 0


if __name__ == "__main__":
    sys.exit(main())
