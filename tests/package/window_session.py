#!/usr/bin/env python3
"""An example in a window of its own X server, as a player meets it: starts
it in DIR, waits for its one steady window, takes pictures of the window
until one passes check_shot.py's check for KIND, closes it the way a window
manager does and requires exit status 0 with no quit error line. The last
picture is left in DIR/shot.ppm, the program's output in DIR/out and DIR/err.
Every wait has a generous deadline: the machine may be busy.

  window_session.py orbit|hello DIR PROGRAM CLOSE_TOOL
"""

from __future__ import annotations

import os
import sys
import time

here = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(here, "..", "support"))
import xsession  # noqa: E402
import check_shot  # noqa: E402

TITLES = {"orbit": "Orbit", "hello": "Hello Sapling"}
PATIENCE = xsession.PATIENCE


def session(kind: str, workdir: str, program: str, close_tool: str) -> str:
    x = xsession.XServer("1280x720x24")
    app = xsession.Program([program], workdir, x.env, stderr_name="err", stdout="out")
    try:
        window = xsession.find_window(x, TITLES[kind], app, PATIENCE)
        bitmap = os.path.join(workdir, "player.bmp") if kind == "hello" else None
        # A picture that shows what the program draws, not one from before
        # its first frames.
        deadline = time.monotonic() + PATIENCE
        while True:
            if not app.alive():
                raise AssertionError(f"{TITLES[kind]} ended before it was closed")
            shot = window.shot()
            try:
                check_shot.check(kind, shot, bitmap)
                break
            except AssertionError:
                if time.monotonic() > deadline:
                    break
            time.sleep(0.2)
        shot.save_ppm(os.path.join(workdir, "shot.ppm"))
        if not app.alive():
            raise AssertionError(f"{TITLES[kind]} ended before it was closed")
        window.close(close_tool)
        status = app.wait(30)
        if status is None:
            raise AssertionError(f"{TITLES[kind]} did not end within 30 s of closing its window")
        if status != 0:
            raise AssertionError(f"{TITLES[kind]} exited with status {status} after its window "
                                 "was closed")
        # Closing is the way out, not an error.
        if "Quit system not yet implemented!" in app.stderr():
            raise AssertionError(f"{TITLES[kind]} logged the close as an error")
        # The last picture, checked once more: this one must pass.
        return check_shot.check(kind, shot, bitmap)
    finally:
        sys.stderr.write(app.stderr())
        app.stop()
        x.close()


def main(argv: list[str]) -> int:
    if len(argv) != 5 or argv[1] not in TITLES:
        print(__doc__, file=sys.stderr)
        return 2
    try:
        print(session(argv[1], os.path.abspath(argv[2]), os.path.abspath(argv[3]), argv[4]))
    except (AssertionError, RuntimeError) as exc:
        print(f"FAIL: {exc}", file=sys.stderr)
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
