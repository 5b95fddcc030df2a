#!/usr/bin/env python3
"""A storm of X key events against a real window: the probe game
(tests/tools/storm_probe.cpp) under an X server of its own, flooded through
XTest (tests/tools/x11_storm.cpp) with presses and releases of one key.

On a loaded machine a game can be held off the processor for a moment while
the storm goes on; the `stall` cases stop it (SIGSTOP) for a while early in
the storm, so that much piles up for it, as it does there. A case passes when
the frame count keeps rising during the storm after the stall, the storm's
keys reach the game, its resident memory stays within bounds, no key is left
down once the storm is over, the game then answers Escape, and closing its
window ends it with its quit line and status 0. Every wait has a deadline,
so a game that hangs fails the case instead of hanging it.

Usage: storm.py --probe PATH --storm PATH --close-tool PATH --case NAME
                [--no-rss-check]
       storm.py --list
"""

from __future__ import annotations

import argparse
import os
import signal
import subprocess
import sys
import tempfile
import threading
import time
from dataclasses import dataclass

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
import xsession  # noqa: E402

TITLE = "Storm Probe"
PATIENCE = xsession.PATIENCE  # for what a loaded machine may be slow to do
# What the game must do once the storm is over, and within how long: answer
# a key, let go of every key, quit when its window closes.
ANSWER_WITHIN = 30.0
MAX_GROWTH_KIB = 32 * 1024  # peak resident memory over the one before the storm


@dataclass(frozen=True)
class Case:
    rate: int  # key events a second
    seconds: float  # how long the storm lasts
    stall: float  # seconds the game is stopped, one second into the storm


CASES = {
    "steady_30k": Case(30000, 8, 0),
    "stalled_30k": Case(30000, 12, 1.5),
    "stalled_20k": Case(20000, 12, 1.5),
}


class Watch:
    """The probe's report lines, read as they come."""

    def __init__(self, game: xsession.Program):
        self.game = game
        self.frames = 0
        self.keys = 0
        self.held = 0
        self.escapes = 0
        self.quit = False
        self.error = ""
        self.lock = threading.Lock()
        threading.Thread(target=self._read_or_record, daemon=True).start()

    def _read_or_record(self) -> None:
        # A reader that dies would look like a probe that stopped drawing:
        # what killed it is kept and told with the failure instead.
        try:
            self._read()
        except Exception as error:  # noqa: BLE001 - any fault of the reader is reported
            with self.lock:
                self.error = f"the report reader failed: {error!r}"

    def _read(self) -> None:
        rest = b""
        while True:
            data = self.game.read_pipe(4096, 1.0)
            if not data:
                if not self.game.alive():
                    return
                continue
            rest += data
            *lines, rest = rest.split(b"\n")
            for line in lines:
                words = line.decode(errors="replace").split()
                with self.lock:
                    if words[:1] == ["frames"] and len(words) == 6:
                        self.frames, self.keys, self.held = (int(words[1]), int(words[3]),
                                                             int(words[5]))
                    elif words[:1] == ["escape"]:
                        self.escapes += 1
                    elif words == ["quit"]:
                        self.quit = True

    def reason(self) -> str:
        with self.lock:
            return f" ({self.error})" if self.error else ""

    def snapshot(self) -> tuple[int, int, int, int]:
        with self.lock:
            return self.frames, self.keys, self.held, self.escapes


def wait_for(condition, timeout: float, step: float = 0.1) -> bool:
    deadline = time.monotonic() + timeout
    while time.monotonic() < deadline:
        if condition():
            return True
        time.sleep(step)
    return condition()


def run_case(args, case: Case) -> list[str]:
    failures: list[str] = []
    x = xsession.XServer()
    workdir = tempfile.mkdtemp(prefix="storm-")
    game = xsession.Program([os.path.abspath(args.probe)], workdir, x.env, streams="pipe")
    watch = Watch(game)
    window = xsession.find_window(x, TITLE, game)
    window.focus()
    if not window.has_focus():
        return ["the probe's window did not take the focus"]
    if not wait_for(lambda: watch.snapshot()[0] > 0, PATIENCE):
        return ["the probe drew no frame before the storm" + watch.reason()]
    before_kib = game.rss_kib() or 0
    storm = xsession.spawn([os.path.abspath(args.storm), str(case.rate), str(case.seconds)],
                           env=x.env, stdout=subprocess.DEVNULL)
    started = time.monotonic()
    if case.stall > 0:
        time.sleep(1.0)  # the storm under way: the stall lets it pile up
        os.kill(game.pid, signal.SIGSTOP)
        time.sleep(case.stall)
        os.kill(game.pid, signal.SIGCONT)
    # The frames go on while the storm still blows, in each half of what is
    # left of it (a pump that stalls a moment later fails the second), and
    # its keys arrive.
    calm = started + case.seconds
    halfway = time.monotonic() + (calm - time.monotonic()) / 2
    for part, until in (("first", halfway), ("second", calm)):
        frames, keys, _, _ = watch.snapshot()
        rising = wait_for(lambda: watch.snapshot()[0] >= frames + 100 and
                          watch.snapshot()[1] > keys, max(0.0, until - time.monotonic()))
        print(f"{part} half of the storm ({case.rate}/s, stall {case.stall}s): frames "
              f"{frames} -> {watch.snapshot()[0]}, keys {keys} -> {watch.snapshot()[1]} "
              f"by {time.monotonic() - started:.1f}s")
        if not rising:
            failures.append(f"no frames (or no keys) in the {part} half of the storm after the stall")
            break
        wait_for(lambda: time.monotonic() >= until, until - time.monotonic() + 1)
    try:
        storm.wait(timeout=case.seconds + PATIENCE)
    except subprocess.TimeoutExpired:
        failures.append("the storm did not end")
    xsession.stop(storm)
    peak_kib = game.peak_rss_kib() or 0
    print(f"resident memory {before_kib} KiB before, peak {peak_kib} KiB")
    if peak_kib - before_kib > MAX_GROWTH_KIB and not args.no_rss_check:
        failures.append(f"peak memory grew by {peak_kib - before_kib} KiB")

    # The storm is over: the game answers, and no key stays down.
    ended = time.monotonic()

    def answered() -> bool:
        window.xdotool("key", "Escape")
        return watch.snapshot()[3] > 0

    if wait_for(answered, ANSWER_WITHIN, step=0.5):
        print(f"Escape answered {time.monotonic() - ended:.1f}s after the storm")
    else:
        failures.append(f"Escape not answered within {ANSWER_WITHIN:.0f}s of the storm's end")
    if not wait_for(lambda: watch.snapshot()[2] == 0, ANSWER_WITHIN):
        failures.append(f"{watch.snapshot()[2]} keys still down after the storm")

    window.close(args.close_tool)
    status = game.wait(ANSWER_WITHIN)
    if status is None:
        failures.append(f"still running {ANSWER_WITHIN:.0f}s after its window was closed")
    elif status != 0 or not wait_for(lambda: watch.quit, 5):
        failures.append(f"closing ended it with status {status}, quit line seen: {watch.quit}")
    game.stop()
    x.close()
    if watch.reason():
        failures.append(watch.reason().strip(" ()"))
    return failures


def main() -> int:
    parser = argparse.ArgumentParser(description=__doc__,
                                     formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--list", action="store_true")
    parser.add_argument("--probe")
    parser.add_argument("--storm")
    parser.add_argument("--close-tool")
    parser.add_argument("--case", choices=sorted(CASES))
    parser.add_argument("--no-rss-check", action="store_true",
                        help="measure but do not judge memory (for sanitizer builds)")
    args = parser.parse_args()
    if args.list:
        print("\n".join(CASES))
        return 0
    if not (args.probe and args.storm and args.close_tool and args.case):
        parser.error("--probe, --storm, --close-tool and --case are needed")
    failures = run_case(args, CASES[args.case])
    for failure in failures:
        print("FAIL: " + failure, file=sys.stderr)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
