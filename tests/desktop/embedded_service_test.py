#!/usr/bin/env python3
# SPDX-License-Identifier: GPL-3.0-or-later
"""mapclient with no --server, under Xvfb: it runs the bundled map service itself and shows
that service's map, keeps map.png in its current folder, and leaves no service behind when
its window is closed or when it is killed outright. A standard error nobody reads any more
(the terminal that started it was closed) does not end it when it passes the service's log on.
Exit code 77 means a tool or the map data this test needs is missing.
"""
import argparse
import os
import sys
import tempfile

from desktop_session import (LAND, Client, Display, check_service_ends, count_colour, fail,
                             find_window, kill_and_check, missing_tools, wait_for)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--client", required=True)
    parser.add_argument("--data", required=True)
    args = parser.parse_args()
    if missing_tools():
        print("SKIP: not installed: " + " ".join(missing_tools()))
        return 77
    if not os.path.exists(os.path.join(args.data, "world.mapdata")):
        print("SKIP: the map is not prepared (scripts/fetch-map-data.sh, then build)")
        return 77

    with tempfile.TemporaryDirectory(prefix="mapclient-embedded-") as work, Display():
        env = dict(os.environ, QT_QPA_PLATFORM="xcb", XDG_RUNTIME_DIR=work,
                   XDG_CACHE_HOME=os.path.join(work, "cache"))
        client = Client([os.path.abspath(args.client)], work, env,
                        os.path.join(work, "client.log"))
        try:
            service = client.service()
            shown = client.first_map(os.path.join(work, "map.png"))
            land = count_colour(shown, LAND)
            if land < 1000:
                fail("the map area shows no land (%d pixels)" % land)
            print("ok: the map area shows the picture of the client's own service, "
                  "%d land pixels" % land, flush=True)
            if os.path.exists(os.path.join(work, "cache")):
                fail("started from a shell, the client used the cache folder")

            client.close_and_expect_exit("started from a shell")
            check_service_ends(service, "its window was closed")
        finally:
            client.stop()

        os.remove(os.path.join(work, "map.png"))
        client = Client([os.path.abspath(args.client)], work, env,
                        os.path.join(work, "unread.log"), stderr_closed=True)
        try:
            client.first_map(os.path.join(work, "map.png"), logged=False)
            if client.process.poll() is not None:
                fail("with its standard error unread, the client ended with status %d once "
                     "its service logged a request" % client.process.returncode)
            client.close_and_expect_exit("with its standard error unread")
            print("ok: with its standard error unread, the client showed the map and closed "
                  "normally", flush=True)
        finally:
            client.stop()

        # A points file named from the folder the client starts in opens there, although
        # --cache-folder makes the cache its current folder.
        with open(os.path.join(work, "walk.gpx"), "w") as gpx:
            gpx.write('<?xml version="1.0"?>\n<gpx version="1.1" creator="test" '
                      'xmlns="http://www.topografix.com/GPX/1/1">\n'
                      '<wpt lat="47.62" lon="19.85"><name>Start</name></wpt>\n</gpx>\n')
        client = Client([os.path.abspath(args.client), "--cache-folder", "--points", "walk.gpx"],
                        work, env, os.path.join(work, "relative.log"))
        try:
            def answer():
                if find_window("^Mapclient$"):
                    return "an error box"
                return find_window("^Points Opened$") and "the summary"

            shown = wait_for(lambda: client.ended_or(answer()), "the answer to opening walk.gpx")
            if shown != "the summary":
                fail("opening walk.gpx from the start folder showed %s" % shown)
            print("ok: with --cache-folder, a points file named from the start folder opened",
                  flush=True)
        finally:
            client.stop()

        client = Client([os.path.abspath(args.client)], work, env,
                        os.path.join(work, "killed.log"))
        try:
            kill_and_check(client)
        finally:
            client.stop()
    return 0


if __name__ == "__main__":
    sys.exit(main())
