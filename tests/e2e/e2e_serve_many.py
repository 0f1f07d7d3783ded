#!/usr/bin/env python3
# SPDX-License-Identifier: GPL-3.0-or-later
"""Several map service instances behind nginx (scripts/serve-many.sh), used by the real client.

Checks that pages and pictures through nginx are byte for byte the direct ones, that a
repeated picture comes from nginx's cache, and that the real mapclient window shows the
direct picture both with --server at nginx and with its proxy field at the cache.
Exit code 77 means a tool this test needs is missing.
"""
import os
import re
import shutil
import subprocess
import sys
import tempfile
import time
import urllib.request

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from e2e_window import (MAP_QUERY_BUTTON, PROXY_FIELD, TIMEOUT, Session, arguments, fail,  # noqa: E402
                        wait_for)

ROOT = os.path.abspath(os.path.join(os.path.dirname(__file__), "..", ".."))


def get(url, proxy=None):
    handlers = [urllib.request.ProxyHandler({"http": proxy} if proxy else {})]
    with urllib.request.build_opener(*handlers).open(url, timeout=TIMEOUT) as answer:
        return answer.read(), answer.headers


class ManySession(Session):
    def start_many(self):
        self.many = self.start(["bash", os.path.join(ROOT, "scripts", "serve-many.sh"), "--instances", "2",
                                "--port", "0", "--mapserver", self.args.server, "--data", self.args.data],
                               stdout=subprocess.PIPE, text=True)
        lines = []
        while True:
            line = self.many.stdout.readline()
            if not line:
                fail("serve-many.sh stopped: " + "".join(lines))
            lines.append(line)
            if line.startswith("nginx access log: "):
                break
        text = "".join(lines)
        self.nginx = "http://" + re.search(r"serving on (\S+)", text).group(1)
        self.instances = ["http://" + a for a in re.findall(r"instance (\S+)", text)]
        self.access_log = re.search(r"nginx access log: (\S+)", text).group(1)

    def access_lines(self):
        with open(self.access_log) as log:
            return log.read().splitlines()

    def run_query_logged(self, action):
        """Runs action, then waits until nginx has passed on a page and its picture."""
        before = len(self.access_lines())
        action()

        def finished():
            requests = [re.search(r'"GET (\S+) HTTP', l) for l in self.access_lines()[before:]]
            targets = [m.group(1) for m in requests if m]
            pages = [t for t in targets if "/map?" in t]
            images = [t for t in targets if "/image.png?" in t]
            return (pages, images) if pages and images else None

        pages, images = wait_for(finished, "the page and picture through nginx")
        time.sleep(0.7)  # decoding and the repaint
        return pages[-1], images[-1]


def path_of(target):
    return re.sub(r"^http://[^/]+", "", target)


def check_client_picture(session, image_target, what):
    with open(os.path.join(session.work, "map.png"), "rb") as shown:
        picture = shown.read()
    direct, _ = get(session.instances[0] + path_of(image_target))
    if picture != direct:
        fail("%s: the client's map.png differs from the direct picture" % what)


def main():
    args = arguments(("Xvfb", "xdotool", "nginx"))
    if not args:
        return 77

    work = tempfile.mkdtemp(prefix="mapclient-many-")
    session = ManySession(args, work)
    try:
        session.start_many()
        page_target = "/map?rq=draw&lat=47.5&long=19.05&zoom=1000&width=400&height=300"
        image_target = "/image.png?lat=47.5&long=19.05&zoom=1000&width=400&height=300"
        for target in ("/", page_target, image_target):
            direct, _ = get(session.instances[1] + target)
            through, _ = get(session.nginx + target)
            if through != direct:
                fail("%s through nginx differs from the direct answer" % target)
        again, headers = get(session.nginx + image_target)
        if headers.get("X-Cache-Status") != "HIT":
            fail("the repeated picture did not come from the cache: %s" % headers.get("X-Cache-Status"))
        print("through nginx: answers identical to the direct ones; repeated picture from the cache")

        session.start_display()
        session.base = session.nginx
        session.start_client()
        _, image = session.run_query_logged(lambda: session.click(*MAP_QUERY_BUTTON))
        check_client_picture(session, image, "--server at nginx")
        print("client with --server at nginx: map.png is the direct picture")

        # Then the cache as the client's HTTP proxy as well.
        session.click(*PROXY_FIELD)
        session.xdotool("type", "--delay", "20", session.nginx.replace("http://", ""))
        page, image = session.run_query_logged(lambda: session.click(*MAP_QUERY_BUTTON))
        if not page.startswith("http://"):
            fail("the page request did not come as a proxy request: " + page)
        check_client_picture(session, image, "proxy field at the cache")
        print("client with its proxy field at the cache: map.png is the direct picture")
    finally:
        session.close()
        shutil.rmtree(work, ignore_errors=True)
    return 0


if __name__ == "__main__":
    sys.exit(main())
