#!/usr/bin/env python3
"""A game's own main, with none of the sample game's start-up guards, started
with standard error closed and without its bitmap: the failed load is logged
while the window is open, and closing the window must still end it (status 0)
within the deadline. Were descriptor 2 handed to the display connection, the
log line would be written into it and the program would hang in the next X
round trip.

  closed_stderr.py PROGRAM TITLE CLOSE_TOOL WORKDIR
"""

from __future__ import annotations

import os
import shutil
import sys
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
import xsession  # noqa: E402

PATIENCE = xsession.PATIENCE


def session(program: str, title: str, close_tool: str, workdir: str) -> None:
    shutil.rmtree(workdir, ignore_errors=True)
    os.makedirs(workdir)  # no bitmap for it to load
    x = xsession.XServer("1280x720x24")
    app = xsession.Program([program], workdir, x.env, streams="closed_stderr")
    try:
        window = xsession.find_window(x, title, app, PATIENCE)
        # A few frames past the failed load, so any harm it did has happened.
        time.sleep(0.5)
        if not app.alive():
            raise AssertionError(f"{title} ended before it was closed")
        window.close(close_tool)
        status = app.wait(30)
        if status is None:
            raise AssertionError(f"{title} with standard error closed did not end within 30 s "
                                 "of closing its window: it hangs")
        if status != 0:
            raise AssertionError(f"{title} exited with status {status} after its window was closed")
    finally:
        app.stop()
        x.close()


def main(argv: list[str]) -> int:
    if len(argv) != 5:
        print(__doc__, file=sys.stderr)
        return 2
    try:
        session(os.path.abspath(argv[1]), argv[2], argv[3], os.path.abspath(argv[4]))
    except (AssertionError, RuntimeError) as exc:
        print(f"FAIL: {exc}", file=sys.stderr)
        return 1
    print("closed standard error: the window closed and the program ended")
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
