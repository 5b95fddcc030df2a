#!/usr/bin/env python3
"""The pointer example as a player meets it, in a private X server: the
mouse moves the sprite (click), the wheel zooms about the window's center,
clicks land on the world point under the pointer through the zoomed camera,
20 Space taps (no hold) each register once, and closing the window ends it
with status 0 and no quit error line.

  pointer.py POINTER BITMAP CLOSE_TOOL WORKDIR
"""

from __future__ import annotations

import os
import shutil
import subprocess
import sys
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
import images  # noqa: E402
import xsession  # noqa: E402

TITLE = "Pointer"
CENTER = (400.0, 300.0)
ZOOM_PER_NOTCH = 1.25
PATIENCE = xsession.PATIENCE
QUIT_TEXT = "Quit system not yet implemented!"


def fail(message: str, game=None) -> None:
    print("FAIL: " + message, file=sys.stderr)
    if game is not None:
        print("--- pointer's stderr ---\n" + game.stderr(), file=sys.stderr)
    sys.exit(1)


class Sprite:
    """The non-black pixels of a shot: how many, their centroid, how wide."""

    def __init__(self, shot: images.Shot):
        found = images.find_sprite(shot)
        self.count = found.count if found else 0
        self.centroid = found.centroid if found else None
        self.width = found.width if found else 0


class Session:
    def __init__(self, binary: str, bitmap: str, close_tool: str, workdir: str):
        self.close_tool = close_tool
        self.x = xsession.XServer(screen="1280x720x24")
        shutil.copy(bitmap, os.path.join(workdir, "player.bmp"))
        self.game = xsession.Program([binary], workdir, self.x.env, stderr_name="err")
        try:
            self.win = xsession.find_window(self.x, TITLE, self.game, PATIENCE)
            self.window = self.win.id
            self.xdotool("windowfocus", "--sync", self.window)
        except AssertionError as exc:
            fail(str(exc))

    def xdotool(self, *args: str) -> str:
        try:
            return self.win.xdotool(*args)
        except AssertionError as exc:
            fail(str(exc), self.game)

    def shot(self) -> Sprite:
        try:
            return Sprite(self.win.shot())
        except AssertionError as exc:
            fail(f"no picture of the window: {exc}", self.game)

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

    # At rest: the texture's center on the window's center. The centroid of
    # its lit pixels sits `bias` from there, scaled by the zoom from now on.
    first = s.wait("the sprite never showed", lambda sp: sp.count > 50)
    time.sleep(0.3)
    start = s.wait("the sprite did not stay put", lambda sp: near(sp.centroid, first.centroid, 0.5))
    bias = (start.centroid[0] - CENTER[0], start.centroid[1] - CENTER[1])
    width = start.width

    def expect_at(screen, zoom):
        return (screen[0] + bias[0] * zoom, screen[1] + bias[1] * zoom)

    # Click: the sprite glides to the clicked point.
    s.xdotool("mousemove", "--window", s.window, "500", "360", "click", "1")
    s.wait("a click at (500, 360) did not bring the sprite there",
           lambda sp: near(sp.centroid, expect_at((500, 360), 1.0), 2.0))
    print(f"click ok: the sprite went to (500, 360); at rest {width} px wide, lit centroid {bias} from its center")

    # Two wheel notches up: 1.25^2 times larger, about the window's center
    # (and still wholly inside the window).
    zoom = ZOOM_PER_NOTCH ** 2
    s.xdotool("click", "4")
    s.xdotool("click", "4")
    zoomed = (CENTER[0] + (500 - CENTER[0]) * zoom, CENTER[1] + (360 - CENTER[1]) * zoom)
    sprite = s.wait("two wheel notches did not zoom 1.5625x about the center",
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
    subprocess.run([close_tool, s.window], env=s.x.env, check=True, timeout=PATIENCE)
    try:
        status = s.game.proc.wait(timeout=PATIENCE)
    except subprocess.TimeoutExpired:
        fail("pointer did not end after its window was closed", s.game)
    err = s.game.stderr()
    if status != 0:
        fail(f"pointer exited with status {status} after its window was closed", s.game)
    if QUIT_TEXT in err:
        fail("closing the window was logged as an error", s.game)
    if xsession.sanitizer_reports(err):
        fail("sanitizer report", s.game)
    if " 20 Space presses, 20 releases; " not in err:
        fail("the goodbye line does not count 20 presses and 20 releases", s.game)
    print("close ok: status 0, " + err.strip().splitlines()[-1])
    s.x.close()


if __name__ == "__main__":
    main(sys.argv)
