#!/usr/bin/env python3
"""The typing example as a player meets it, in a private X server with a
German keyboard layout (so ö and € are keys of their own): text typed with
real X key events lands in the field, Backspace erases whole characters
(the euro sign's three bytes at once), Enter takes the line (logged) and
empties the field, which the picture shows too; closing the window ends it
with status 0 and a goodbye line that counts the lines and shows the field.

  typing_field.py TYPING CLOSE_TOOL WORKDIR
"""

from __future__ import annotations

import os
import sys
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
import images  # noqa: E402
import xsession  # noqa: E402

TITLE = "Typing"
PATIENCE = xsession.PATIENCE
FIELD_TOP, FIELD_BOTTOM = 96, 140  # the field's band, in window pixels
FIELD_LEFT = 24


def fail(message: str, game=None) -> None:
    print("FAIL: " + message, file=sys.stderr)
    if game is not None:
        print("--- typing's stderr ---\n" + game.stderr(), file=sys.stderr)
    sys.exit(1)


def field_extent(shot: images.Shot) -> int:
    """How far right the field's lit pixels reach past its left edge (the
    cursor alone reaches a few pixels; 0 while it blinks off)."""
    right = FIELD_LEFT
    for y in range(FIELD_TOP, FIELD_BOTTOM):
        for x in range(shot.width - 1, right, -1):
            r, g, b = shot.pixel(x, y)
            if r + g + b > 300:
                right = x
                break
    return right - FIELD_LEFT


class Session:
    def __init__(self, binary: str, workdir: str):
        self.x = xsession.XServer(screen="1280x720x24")
        self.x.check(["setxkbmap", "de"])
        self.game = xsession.Program([binary], workdir, self.x.env, stderr_name="err")
        try:
            self.win = xsession.find_window(self.x, TITLE, self.game, PATIENCE)
            self.win.focus()
        except AssertionError as exc:
            fail(str(exc), self.game)

    def xdotool(self, *args: str) -> None:
        try:
            self.win.xdotool(*args)
        except AssertionError as exc:
            fail(str(exc), self.game)

    def type(self, text: str) -> None:
        self.xdotool("type", "--window", self.win.id, "--delay", "60", text)

    def keys(self, *names: str) -> None:
        # Apart, so each lands in a frame of its own after the text before it.
        time.sleep(0.3)
        self.xdotool("key", "--window", self.win.id, "--delay", "150", *names)

    def wait(self, what: str, check, every: float = 0.05):
        deadline = time.monotonic() + PATIENCE
        while True:
            got = check()
            if got:
                return got
            if not self.game.alive():
                fail(f"typing ended (status {self.game.proc.returncode}) while waiting: {what}",
                     self.game)
            if time.monotonic() > deadline:
                fail(what, self.game)
            time.sleep(every)

    def entered(self) -> list[str]:
        return [m for m in self.game.messages() if m.startswith("Typing: entered ")]

    def wait_extent(self, what: str, check) -> int:
        """The field's extent once `check` holds for it in two pictures running
        (the cursor blinks, so one picture may miss it)."""
        last: list[int] = []

        def look():
            extent = field_extent(self.win.shot())
            ok = check(extent) and bool(last) and check(last[-1])
            last.append(extent)
            return (extent,) if ok else None

        return self.wait(what, look)[0]


def main(argv: list[str]) -> None:
    if len(argv) != 4:
        print(__doc__, file=sys.stderr)
        sys.exit(2)
    binary, close_tool, workdir = argv[1:]
    s = Session(binary, workdir)

    s.wait_extent("the empty field did not show", lambda e: e < 20)
    s.type("Hallo Wörld €")
    wide = s.wait_extent("the typed text never showed in the field", lambda e: e > 150)
    s.keys("BackSpace", "BackSpace")
    s.keys("Return")
    s.wait("Enter took no line", lambda: s.entered())
    if s.entered() != ['Typing: entered "Hallo Wörld"']:
        fail(f"the first line was {s.entered()}, not \"Hallo Wörld\"", s.game)
    s.wait_extent("Enter did not empty the field", lambda e: e < 20)
    print(f"first line ok: \"Hallo Wörld\" ({wide} px wide as typed), the field emptied")

    # Erasing more than there is leaves an empty field and no broken text.
    s.type("ok")
    s.keys("BackSpace", "BackSpace", "BackSpace")
    s.type("ja")
    s.keys("KP_Enter")
    s.wait("the second Enter took no line", lambda: len(s.entered()) >= 2)
    if s.entered()[1] != 'Typing: entered "ja"':
        fail(f"the second line was {s.entered()[1]!r}", s.game)
    print("second line ok: \"ja\" after erasing past the start")

    s.type("rest")
    time.sleep(0.5)
    try:
        s.win.close(close_tool)
    except AssertionError as exc:
        fail(str(exc), s.game)
    status = s.game.wait(PATIENCE)
    if status is None:
        fail("typing did not end after its window was closed", s.game)
    err = s.game.stderr()
    if status != 0:
        fail(f"typing exited with status {status} after its window was closed", s.game)
    if xsession.sanitizer_reports(err):
        fail("sanitizer report", s.game)
    goodbye = s.game.messages()[-1]
    if goodbye != 'Typing: 2 lines entered; field "rest"':
        fail(f"the goodbye line was {goodbye!r}", s.game)
    print("close ok: " + goodbye)
    s.x.close()


if __name__ == "__main__":
    main(sys.argv)
