"""Runs the real sample game under an X server of its own, for the bad-input
and soak checks. Standard library only; the X side needs Xvfb and xdotool.

Child processes and X servers come from tests/support/xsession.py: each is
ended by its own PID, so a failing check never leaves an Xvfb or a game behind.
"""

from __future__ import annotations

import os
import re
import select
import subprocess
import sys
import threading
import time
from typing import Optional

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
import xsession  # noqa: E402

TITLE = "Sample Game"
QUIT_LINE = "Renderer Update: Quit system not yet implemented!"
LOG_LINE = re.compile(r"^\d{4}/\d{2}/\d{2} \d{2}:\d{2}:\d{2} (.*)$")
SANITIZER_MARKERS = (
    "AddressSanitizer",
    "LeakSanitizer",
    "UndefinedBehaviorSanitizer",
    "runtime error:",
    "Sanitizer CHECK failed",
)

XServer = xsession.XServer
clean_env = xsession.clean_env
spawn = xsession.spawn
stop = xsession.stop
stop_all = xsession.stop_all


class Game:
    """The game binary running in `workdir`, its standard error in a file.

    `streams` sets up its standard streams otherwise: "closed_stderr" starts
    it with descriptor 2 closed, "closed_all" with 0, 1 and 2 closed, and
    "pipe" with standard output and error on a pipe read through read_pipe
    (stderr() is then empty)."""

    def __init__(self, binary: str, workdir: str, env: dict, streams: str = "file"):
        self.workdir = workdir
        self.stderr_path = os.path.join(workdir, "stderr.txt")
        self._stderr = open(self.stderr_path, "wb")
        self._pipe: Optional[int] = None
        argv = [binary]
        out = err = self._stderr
        if streams in ("closed_stderr", "closed_all"):
            # The shell closes them and replaces itself with the game, which
            # keeps its PID.
            closing = "2>&-" if streams == "closed_stderr" else "<&- >&- 2>&-"
            argv = ["/bin/sh", "-c", f'exec "$0" {closing}', binary]
        elif streams == "pipe":
            self._pipe, write_end = os.pipe()
            out = err = write_end
        elif streams != "file":
            raise ValueError(f"unknown streams: {streams}")
        try:
            self.proc = spawn(
                argv, cwd=workdir, env=env, stdin=subprocess.DEVNULL,
                stdout=subprocess.DEVNULL if streams == "file" else out, stderr=err,
            )
        finally:
            if streams == "pipe":
                os.close(write_end)
        self.pid = self.proc.pid

    def read_pipe(self, count: int, timeout: float) -> bytes:
        """Up to `count` bytes from the pipe, as soon as they come."""
        assert self._pipe is not None
        data = b""
        deadline = time.monotonic() + timeout
        while len(data) < count and time.monotonic() < deadline:
            ready, _, _ = select.select([self._pipe], [], [], deadline - time.monotonic())
            if not ready:
                break
            chunk = os.read(self._pipe, count - len(data))
            if not chunk:
                break
            data += chunk
        return data

    def close_pipe(self) -> None:
        """Closes the reading end: every later write of the game fails."""
        if self._pipe is not None:
            os.close(self._pipe)
            self._pipe = None

    def alive(self) -> bool:
        return self.proc.poll() is None

    def wait(self, timeout: float) -> Optional[int]:
        """The exit status, or None if it is still running after `timeout`."""
        try:
            return self.proc.wait(timeout=timeout)
        except subprocess.TimeoutExpired:
            return None

    def stderr(self) -> str:
        self._stderr.flush()
        with open(self.stderr_path, "rb") as f:
            return f.read().decode(errors="replace")

    def messages(self) -> list[str]:
        """The messages of its log lines, in order (other stderr text left out)."""
        out = []
        for line in self.stderr().splitlines():
            m = LOG_LINE.match(line)
            if m:
                out.append(m.group(1))
        return out

    def _status_kib(self, field: str) -> Optional[int]:
        try:
            with open(f"/proc/{self.pid}/status") as f:
                for line in f:
                    if line.startswith(field + ":"):
                        return int(line.split()[1])
        except OSError:
            return None
        return None

    def rss_kib(self) -> Optional[int]:
        """Resident memory now (VmRSS)."""
        return self._status_kib("VmRSS")

    def peak_rss_kib(self) -> Optional[int]:
        """The highest resident memory so far (VmHWM)."""
        return self._status_kib("VmHWM")

    def stop(self) -> None:
        stop(self.proc)
        self._stderr.close()
        self.close_pipe()


class MemoryWatchdog:
    """Kills the game the moment its resident memory passes `limit_kib`."""

    def __init__(self, game: Game, limit_kib: int, every: float = 0.05):
        self.fired = False
        self._game = game
        self._limit = limit_kib
        self._every = every
        self._done = threading.Event()
        self._thread = threading.Thread(target=self._watch, daemon=True)
        self._thread.start()

    def _watch(self) -> None:
        while not self._done.is_set() and self._game.alive():
            rss = self._game.rss_kib()
            if rss is not None and rss > self._limit:
                self.fired = True
                self._game.proc.kill()
                return
            self._done.wait(self._every)

    def stop(self) -> None:
        self._done.set()
        self._thread.join()


def sanitizer_reports(text: str) -> list[str]:
    return [line for line in text.splitlines() if any(m in line for m in SANITIZER_MARKERS)]


def find_window(x: XServer, game: Game, timeout: float = 30.0) -> Optional[str]:
    """The game's window id, once it is mapped; None if the game died first."""
    deadline = time.monotonic() + timeout
    while time.monotonic() < deadline and game.alive():
        done = x.run(["xdotool", "search", "--onlyvisible", "--name", f"^{TITLE}$"], timeout=10)
        ids = done.stdout.decode().split()
        if ids:
            return ids[0]
        time.sleep(0.2)
    return None


def focus(x: XServer, window: str) -> None:
    # No window manager here: give the window the keyboard focus by hand and
    # put the pointer over it, so XTEST key events reach it.
    x.run(["xdotool", "windowfocus", "--sync", window], timeout=10)
    x.run(["xdotool", "mousemove", "--window", window, "20", "20"], timeout=10)


def has_focus(x: XServer, window: str) -> bool:
    done = x.run(["xdotool", "getwindowfocus"], timeout=10)
    return done.returncode == 0 and done.stdout.decode().strip() == window


def brightest(x: XServer, window: str) -> float:
    """The brightest grey level in the window, 0 (all black) to 1."""
    done = x.run(["import", "-window", window, "-colorspace", "gray", "-format", "%[fx:maxima]",
                  "info:"], timeout=30)
    if done.returncode != 0:
        raise AssertionError("could not read the window back: "
                             + done.stderr.decode(errors="replace"))
    return float(done.stdout.decode().strip())


def keys(x: XServer, actions: list[str]) -> None:
    """Runs one xdotool command chain, e.g. ["keydown", "w", "sleep", "0.05", "keyup", "w"]."""
    if actions:
        x.run(["xdotool", *actions], timeout=60)


def close_window(x: XServer, close_tool: str, window: str) -> None:
    done = x.run([close_tool, window], timeout=10)
    if done.returncode != 0:
        raise AssertionError(f"x11_close failed: {done.stderr.decode(errors='replace')}")
