# SPDX-License-Identifier: GPL-3.0-or-later
"""A virtual X display (Xvfb) of its own for a test that drives real windows.

Xvfb picks the first free display number itself (-displayfd), so tests running at the
same time never race for one, and names it only once it accepts clients.

It runs with -noreset. By default an X server resets whenever its last client leaves,
and drops any client whose connection is being set up meanwhile ("could not connect to
display"). The tests run short-lived clients (xdotool, the accessibility library reading
the bus address) while the window starts, so without it the window fails at random, the
more often the busier the machine.
"""
import os
import select
import subprocess
import time

SCREEN = "1024x768x24"


class DisplayError(Exception):
    pass


class VirtualDisplay:
    def __init__(self, log_path, limit):
        """Starts Xvfb, its messages going to log_path; waits at most limit seconds."""
        self.log_path = log_path
        read_end, write_end = os.pipe()
        with open(log_path, "w") as log:
            self.process = subprocess.Popen(
                ["Xvfb", "-displayfd", str(write_end), "-noreset", "-screen", "0", SCREEN,
                 "-nolisten", "tcp"],
                pass_fds=(write_end,), stdin=subprocess.DEVNULL, stdout=log, stderr=log)
        os.close(write_end)
        try:
            self.name = ":" + self._read_number(read_end, limit)
        except DisplayError:
            self.stop()
            raise
        finally:
            os.close(read_end)

    def _read_number(self, fd, limit):
        deadline = time.monotonic() + limit
        text = b""
        while not text.endswith(b"\n"):
            remaining = deadline - time.monotonic()
            if remaining <= 0:
                raise DisplayError("Xvfb named no display within %g seconds" % limit)
            if not select.select([fd], [], [], remaining)[0]:
                continue
            chunk = os.read(fd, 16)
            if not chunk:
                raise DisplayError("Xvfb stopped before naming its display: "
                                   + self.messages())
            text += chunk
        return text.decode().strip()

    def messages(self):
        with open(self.log_path, errors="replace") as log:
            return log.read().strip()

    def stop(self):
        self.process.terminate()
        try:
            self.process.wait(10)
        except subprocess.TimeoutExpired:
            self.process.kill()
            self.process.wait()

    def __enter__(self):
        return self

    def __exit__(self, *exception):
        self.stop()
