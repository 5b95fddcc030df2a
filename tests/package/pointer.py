#!/usr/bin/env python3
"""The pointer example as a player meets it, in a private X server: the
mouse moves the sprite (click), the wheel zooms about the window's centre,
clicks land on the world point under the pointer through the zoomed camera,
20 Space taps (no hold) each register once, and closing the window ends it
with status 0 and no quit error line.

  pointer.py POINTER BITMAP CLOSE_TOOL WORKDIR
"""

from __future__ import annotations

import os
import shutil
import struct
import subprocess
import sys
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
import xsession  # noqa: E402

TITLE = "Pointer"
SIZE = (800, 600)
CENTRE = (400.0, 300.0)
ZOOM_PER_NOTCH = 1.25
PATIENCE = 20.0
QUIT_TEXT = "Quit system not yet implemented!"
SANITIZER_MARKERS = ("AddressSanitizer", "LeakSanitizer", "UndefinedBehaviorSanitizer",
                     "runtime error:")


def fail(message: str, game=None) -> None:
    print("FAIL: " + message, file=sys.stderr)
    if game is not None:
        print("--- pointer's stderr ---\n" + game.stderr(), file=sys.stderr)
    sys.exit(1)


class Game:
    def __init__(self, binary: str, workdir: str, x: xsession.XServer):
        self.err_path = os.path.join(workdir, "err")
        self.err = open(self.err_path, "wb")
        self.proc = xsession.spawn([binary], cwd=workdir, env=x.env, stdin=subprocess.DEVNULL,
                                   stdout=subprocess.DEVNULL, stderr=self.err)

    def stderr(self) -> str:
        with open(self.err_path, "rb") as f:
            return f.read().decode(errors="replace")

    def alive(self) -> bool:
        return self.proc.poll() is None


class Sprite:
    """The non-black pixels of a shot."""

    def __init__(self, rgb: bytes, width: int, height: int):
        self.count = 0
        sx = sy = 0
        x0 = y0 = 1 << 30
        x1 = y1 = -1
        row_bytes = width * 3
        for y in range(height):
            row = rgb[y * row_bytes:(y + 1) * row_bytes]
            if not row.strip(b"\0"):
                continue
            for x in range(width):
                if row[x * 3] or row[x * 3 + 1] or row[x * 3 + 2]:
                    self.count += 1
                    sx += x
                    sy += y
                    x0, x1, y0, y1 = min(x0, x), max(x1, x), min(y0, y), max(y1, y)
        self.centroid = (sx / self.count, sy / self.count) if self.count else None
        self.width = x1 - x0 + 1 if self.count else 0


class Session:
    def __init__(self, binary: str, bitmap: str, close_tool: str, workdir: str):
        self.close_tool = close_tool
        self.x = xsession.XServer(screen="1280x720x24")
        shutil.copy(bitmap, os.path.join(workdir, "player.bmp"))
        self.game = Game(binary, workdir, self.x)
        self.window = self.find_window()
        self.xdotool("windowfocus", "--sync", self.window)

    def xdotool(self, *args: str) -> str:
        done = self.x.run(["xdotool", *args], timeout=15)
        if done.returncode != 0:
            fail(f"xdotool {' '.join(args)}: {done.stderr.decode(errors='replace')}", self.game)
        return done.stdout.decode()

    def find_window(self) -> str:
        # The window counts once the same one has stood for half a second:
        # SDL may replace the first window it makes.
        deadline = time.monotonic() + PATIENCE
        seen: list[str] = []
        since = time.monotonic()
        while True:
            out = self.x.run(["xdotool", "search", "--onlyvisible", "--name", f"^{TITLE}$"])
            ids = out.stdout.decode().split()
            now = time.monotonic()
            if ids != seen:
                seen, since = ids, now
            elif len(ids) == 1 and now - since >= 0.5:
                return ids[0]
            if not self.game.alive():
                fail(f"pointer ended with status {self.game.proc.returncode} before its window showed",
                     self.game)
            if now > deadline:
                fail(f"no lasting '{TITLE}' window (last seen {ids})", self.game)
            time.sleep(0.1)

    def shot(self) -> Sprite:
        done = subprocess.run(["import", "-silent", "-window", self.window, "-depth", "8", "rgb:-"],
                              env=self.x.env, capture_output=True, timeout=20)
        if done.returncode != 0 or len(done.stdout) != SIZE[0] * SIZE[1] * 3:
            fail(f"no picture of the window: {done.stderr.decode(errors='replace')}", self.game)
        return Sprite(done.stdout, *SIZE)

    def wait(self, what: str, check) -> Sprite:
        deadline = time.monotonic() + PATIENCE
        while True:
            sprite = self.shot()
            if check(sprite):
                return sprite
            if not self.game.alive():
                fail(f"pointer ended (status {self.game.proc.returncode}) while waiting: {what}",
                     self.game)
            if time.monotonic() > deadline:
                fail(f"{what}; last seen: {sprite.count} pixels, centroid {sprite.centroid}, "
                     f"{sprite.width} px wide", self.game)
            time.sleep(0.05)


def near(a, b, tolerance: float) -> bool:
    return a is not None and abs(a[0] - b[0]) <= tolerance and abs(a[1] - b[1]) <= tolerance


def main(argv: list[str]) -> None:
    if len(argv) != 5:
        print(__doc__, file=sys.stderr)
        sys.exit(2)
    binary, bitmap, close_tool, workdir = argv[1:]
    s = Session(binary, bitmap, close_tool, workdir)

    # At rest: the texture's centre on the window's centre. The centroid of
    # its lit pixels sits `bias` from there, scaled by the zoom from now on.
    first = s.wait("the sprite never showed", lambda sp: sp.count > 50)
    time.sleep(0.3)
    start = s.wait("the sprite did not stay put", lambda sp: near(sp.centroid, first.centroid, 0.5))
    bias = (start.centroid[0] - CENTRE[0], start.centroid[1] - CENTRE[1])
    width = start.width

    def expect_at(screen, zoom):
        return (screen[0] + bias[0] * zoom, screen[1] + bias[1] * zoom)

    # Click: the sprite glides to the clicked point.
    s.xdotool("mousemove", "--window", s.window, "500", "360", "click", "1")
    s.wait("a click at (500, 360) did not bring the sprite there",
           lambda sp: near(sp.centroid, expect_at((500, 360), 1.0), 2.0))
    print(f"click ok: the sprite went to (500, 360); at rest {width} px wide, lit centroid {bias} from its centre")

    # Two wheel notches up: 1.25^2 times larger, about the window's centre
    # (and still wholly inside the window).
    zoom = ZOOM_PER_NOTCH ** 2
    s.xdotool("click", "4")
    s.xdotool("click", "4")
    zoomed = (CENTRE[0] + (500 - CENTRE[0]) * zoom, CENTRE[1] + (360 - CENTRE[1]) * zoom)
    sprite = s.wait("two wheel notches did not zoom 1.5625x about the centre",
                    lambda sp: abs(sp.width - width * zoom) <= 3
                    and near(sp.centroid, expect_at(zoomed, zoom), 3.0))
    print(f"wheel ok: {width} px wide became {sprite.width} px, the sprite now at {zoomed}")

    # A click in the zoomed view means the world point under the pointer.
    s.xdotool("mousemove", "--window", s.window, "250", "200", "click", "1")
    s.wait("a click at (250, 200) in the zoomed view did not bring the sprite under the pointer",
           lambda sp: near(sp.centroid, expect_at((250, 200), zoom), 3.0))
    print("click through the camera ok")

    # Taps with no hold: each one flips the sprite's visibility once.
    for tap in range(1, 21):
        s.xdotool("key", "space")
        shown = tap % 2 == 0
        s.wait(f"Space tap {tap} did not register",
               (lambda sp: sp.count > 50) if shown else (lambda sp: sp.count == 0))
    print("taps ok: 20 of 20")

    s.xdotool("mousemove", "--window", s.window, "10", "10")
    subprocess.run([close_tool, s.window], env=s.x.env, check=True, timeout=15)
    try:
        status = s.game.proc.wait(timeout=PATIENCE)
    except subprocess.TimeoutExpired:
        fail("pointer did not end after its window was closed", s.game)
    err = s.game.stderr()
    if status != 0:
        fail(f"pointer exited with status {status} after its window was closed", s.game)
    if QUIT_TEXT in err:
        fail("closing the window was logged as an error", s.game)
    for marker in SANITIZER_MARKERS:
        if marker in err:
            fail("sanitizer report", s.game)
    if " 20 Space presses, 20 releases; " not in err:
        fail("the goodbye line does not count 20 presses and 20 releases", s.game)
    print("close ok: status 0, " + err.strip().splitlines()[-1])
    s.x.close()


if __name__ == "__main__":
    main(sys.argv)
