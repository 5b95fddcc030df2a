"""Shared helpers for the sample game's end-to-end tests.

Every test gets an X server of its own (so tests can run side by side and
never fight over keyboard focus), runs the real game binary in a scratch
directory, drives it with real X key events and reads its window back as
pixels: the X side is tests/support/xsession.py, what is in the pictures
tests/support/images.py. This module adds the game and the waits on its
pictures and log lines.

Usage from a test file:

    import harness
    class Something(harness.GameTestCase):
        def test_x(self):
            window = self.launch()          # X server + game + focused window
            ...
    if __name__ == "__main__":
        harness.main()
"""

from __future__ import annotations

import argparse
import datetime
import math
import os
import shutil
import sys
import tempfile
import time
import unittest
from typing import Optional

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
import images  # noqa: E402
import xsession  # noqa: E402
from images import Bitmap, Shot, Sprite, find_sprite, matched_turn, nose_angle, read_bitmap  # noqa: E402,F401
from images import wrap_degrees  # noqa: E402
from xsession import LogLine, XServer  # noqa: E402,F401

TITLE = "Sample Game"
WINDOW_SIZE = (1280, 720)
# Larger than the window, so a 1280x720 window is the game's own choice.
SCREEN = "1600x900x24"
NOSE = images.NOSE
QUIT_MESSAGE = "Renderer Update: Quit system not yet implemented!"
# Stands for "the real gopher.bmp" where a test can also pass other content.
ASSET = object()
# Exit status that CTest is told means "skipped" (see tests/e2e.cmake).
SKIP_STATUS = 77

ARGS: argparse.Namespace = argparse.Namespace(game=None, close_tool=None, asset=None, artifacts=None)


def game_env(display: Optional[str]) -> dict:
    env = xsession.clean_env(display)
    # In an address-sanitized build a failed huge allocation (a bitmap header
    # claiming a giant image) must return null, as plain malloc does and as
    # SDL expects, instead of aborting the process.
    asan = env.get("ASAN_OPTIONS", "")
    if "allocator_may_return_null" not in asan:
        env["ASAN_OPTIONS"] = (asan + ":" if asan else "") + "allocator_may_return_null=1"
    return env


def game_is_sanitized() -> bool:
    """Whether the game was built with AddressSanitizer, which reserves
    terabytes of address space, opens files of its own before main and must
    come first among the libraries loaded."""
    with open(ARGS.game, "rb") as f:
        return b"__asan_init" in f.read()


def scratch_dir(bitmap: Optional[bytes]) -> tempfile.TemporaryDirectory:
    """A fresh working directory; holds gopher.bmp with `bitmap` as its
    content, or no gopher.bmp at all when `bitmap` is None."""
    tmp = tempfile.TemporaryDirectory(prefix="sapling-e2e-")
    if bitmap is not None:
        with open(os.path.join(tmp.name, "gopher.bmp"), "wb") as f:
            f.write(bitmap)
    return tmp


def asset_bytes() -> bytes:
    with open(ARGS.asset, "rb") as f:
        return f.read()


class Game(xsession.Program):
    """The game process with its standard error in a file."""

    def __init__(self, workdir: str, display: Optional[str], env: Optional[dict] = None,
                 wrap: Optional[list[str]] = None):
        # `wrap` comes before the game on its command line (prlimit ... --).
        super().__init__([*(wrap or []), ARGS.game], workdir, {**game_env(display), **(env or {})})

    def wait_for_message(self, pred, timeout: float = xsession.PATIENCE) -> str:
        deadline = time.monotonic() + timeout
        while True:
            for message in self.messages():
                if pred(message):
                    return message
            if time.monotonic() > deadline or not self.alive():
                # One last look: the line may have landed as the process ended.
                for message in self.messages():
                    if pred(message):
                        return message
                raise AssertionError("expected log line never came; stderr was:\n" + self.stderr())
            time.sleep(0.05)

    def wait_exit(self, timeout: float = xsession.PATIENCE) -> int:
        status = self.wait(timeout)
        if status is None:
            raise AssertionError(f"game still running {timeout}s later; stderr:\n" + self.stderr())
        return status

    def close(self) -> None:
        self.stop()


# --------------------------------------------------------------------------
# A test case that owns one X server, one game and its window


class GameTestCase(unittest.TestCase):
    """Each test method gets its own X server, scratch directory and game."""

    maxDiff = None

    def setUp(self) -> None:
        self.xserver: Optional[XServer] = None
        self.game: Optional[Game] = None
        self.window: Optional[xsession.Window] = None

    def tearDown(self) -> None:
        self.end_session()

    def end_session(self, failed: Optional[bool] = None) -> None:
        """Ends this test's game and X server (tests that try several set-ups
        in turn call it between them). On failure, leaves the game's stderr
        in the test output and the last screenshot in --artifacts."""
        if failed is None:
            failed = self._outcome_failed()
        if failed and ARGS.artifacts and self.window and self.window.last_shot:
            os.makedirs(ARGS.artifacts, exist_ok=True)
            self.window.last_shot.save_png(os.path.join(ARGS.artifacts, self.id() + ".png"))
        if failed and self.game is not None:
            sys.stderr.write(f"--- game stderr ({self.id()}) ---\n{self.game.stderr()}\n")
        if self.game is not None:
            self.game.close()
        if self.xserver is not None:
            self.xserver.close()
        self.game = self.xserver = self.window = None

    def _outcome_failed(self) -> bool:
        outcome = getattr(self, "_outcome", None)
        return outcome is not None and not getattr(outcome, "success", True)

    # -- setting up

    def start_game(self, bitmap=ASSET, display: bool = True, env: Optional[dict] = None,
                   wrap: Optional[list[str]] = None) -> Game:
        """Starts the game in a scratch directory; `bitmap` is what gopher.bmp
        holds there (the real asset by default, None for no file); `env` adds
        to the game's environment; `wrap` runs it through another command."""
        if bitmap is ASSET:
            bitmap = asset_bytes()
        tmp = scratch_dir(bitmap)
        self.addCleanup(tmp.cleanup)
        if display:
            self.xserver = XServer(SCREEN)
        self.game = Game(tmp.name, self.xserver.display if display else None, env, wrap)
        return self.game

    def find_window(self, timeout: float = xsession.PATIENCE) -> xsession.Window:
        """The game's one steady visible window, by its exact title."""
        assert self.xserver is not None
        try:
            self.window = xsession.find_window(self.xserver, TITLE, self.game, timeout)
        except AssertionError as exc:
            self.fail(str(exc))
        return self.window

    def launch(self, bitmap=ASSET) -> xsession.Window:
        """Game with its window found and focused, ready for keys."""
        self.start_game(bitmap)
        window = self.find_window()
        window.focus()
        return window

    # -- waiting on pixels

    def check_deadline(self, deadline: float, what: str) -> None:
        if time.monotonic() > deadline:
            self.fail(what + "; stderr:\n" + self.game.stderr())
        if not self.game.alive():
            self.fail(f"game ended (status {self.game.proc.returncode}); stderr:\n" + self.game.stderr())

    def wait_sprite(self, timeout: float = xsession.PATIENCE) -> Sprite:
        deadline = time.monotonic() + timeout
        while True:
            sprite = find_sprite(self.window.shot())
            if sprite is not None:
                return sprite
            self.check_deadline(deadline, "the window stayed black")
            time.sleep(0.1)

    def turn_rate_sign(
        self, bitmap: Bitmap, min_turn: float = 4.0, timeout: float = xsession.PATIENCE
    ) -> float:
        """Watches the unmoved sprite turn and returns the total measured turn
        (degrees, clockwise positive) once it is at least `min_turn` either way.
        Fails if most steps disagree with the total's sign. Leaves the rate,
        in degrees per second, in `self.turn_rate`."""
        pivot = bitmap.pivot
        began = time.monotonic()
        deadline = began + timeout
        prev = self.window.shot()
        prev_angle = self._angle(prev, pivot)
        total = 0.0
        steps: list[float] = []
        while abs(total) < min_turn:
            self.check_deadline(
                deadline, f"sprite turned only {total:.2f} degrees in {timeout}s; steps {steps}"
            )
            time.sleep(0.15)
            cur = self.window.shot()
            if prev_angle is not None:
                cur_angle = self._angle(cur, pivot)
                if cur_angle is None:
                    raise AssertionError("lost sight of the nose")
                step = wrap_degrees(cur_angle - prev_angle)
                prev_angle = cur_angle
            else:
                step = matched_turn(prev, cur, pivot)
                if step is None:
                    raise unittest.SkipTest("the bitmap has no nose and no shape to tell turns by")
            steps.append(step)
            total += step
            prev = cur
        agreeing = [s for s in steps if s * total > 0]
        disagreeing = [s for s in steps if s * total < 0 and abs(s) > 0.5]
        self.assertGreaterEqual(
            len(agreeing), 2 * len(disagreeing), f"turn steps are not steady: {steps}"
        )
        self.turn_rate = abs(total) / (time.monotonic() - began)
        return total

    def hold_until_moved(
        self, key: str, min_px: float = 15.0, timeout: float = xsession.PATIENCE
    ) -> tuple[float, float, float]:
        """Holds `key` until the sprite's centroid is `min_px` away from where
        it started, then releases it. Returns (dx, dy, seconds held).

        Turning alone shifts the centroid too, but only by about a pixel per
        20 px of travel: both go by frames, never by time."""
        start = self.wait_sprite().centroid
        self.window.key_down(key)
        began = time.monotonic()
        try:
            while True:
                time.sleep(0.1)
                sprite = find_sprite(self.window.shot())
                self.assertIsNotNone(sprite, "the sprite left the window")
                dx, dy = sprite.centroid[0] - start[0], sprite.centroid[1] - start[1]
                if math.hypot(dx, dy) >= min_px:
                    return dx, dy, time.monotonic() - began
                self.check_deadline(
                    began + timeout, f"holding {key} moved the sprite only ({dx:.1f}, {dy:.1f}) px"
                )
        finally:
            self.window.key_up(key)

    def drift_over(self, seconds: float) -> float:
        """How far the centroid goes in `seconds` with no key down."""
        start = self.wait_sprite().centroid
        time.sleep(seconds)
        return math.dist(start, self.wait_sprite().centroid)

    def wait_frozen(self, gap: float, timeout: float = xsession.PATIENCE) -> Shot:
        """Waits for two shots `gap` seconds apart to be identical."""
        deadline = time.monotonic() + timeout
        prev = self.window.shot()
        while True:
            time.sleep(gap)
            cur = self.window.shot()
            if cur.rgb == prev.rgb:
                return cur
            self.check_deadline(deadline, f"no two shots {gap:.1f}s apart were the same")
            prev = cur

    def wait_changed(self, than: Shot, timeout: float = xsession.PATIENCE) -> Shot:
        deadline = time.monotonic() + timeout
        while True:
            cur = self.window.shot()
            if cur.rgb != than.rgb:
                return cur
            self.check_deadline(deadline, "the picture never changed")
            time.sleep(0.1)

    def wait_black(self, timeout: float = xsession.PATIENCE) -> Shot:
        deadline = time.monotonic() + timeout
        while True:
            cur = self.window.shot()
            if cur.is_black():
                return cur
            self.check_deadline(deadline, "the window never went black")
            time.sleep(0.1)

    def _angle(self, shot: Shot, pivot: tuple[float, float]) -> Optional[float]:
        sprite = find_sprite(shot)
        self.assertIsNotNone(sprite, "the sprite is gone")
        return nose_angle(sprite, pivot)

    # -- log checks

    def assert_log_line_now(self, line: LogLine) -> None:
        self.assertIsNotNone(line.stamp, f"not a 'YYYY/MM/DD HH:MM:SS message' line: {line.raw!r}")
        now = datetime.datetime.now()
        self.assertTrue(
            self.game.started - datetime.timedelta(seconds=1)
            <= line.stamp
            <= now + datetime.timedelta(seconds=1),
            f"stamp {line.stamp} is not local time now ({self.game.started} .. {now})",
        )

    def assert_no_sanitizer_report(self) -> None:
        text = self.game.stderr()
        self.assertEqual(xsession.sanitizer_reports(text), [], "sanitizer report in stderr:\n" + text)

    def close_and_check_quit(self) -> None:
        """Closes the window; the game must end with status 1 after exactly one
        quit line, and that line must be its last."""
        self.window.close(ARGS.close_tool)
        status = self.game.wait_exit()
        self.assertEqual(status, 1, "exit status after close; stderr:\n" + self.game.stderr())
        lines = self.game.lines()
        self.assertTrue(lines, "nothing on stderr")
        self.assertEqual(lines[-1].message, QUIT_MESSAGE, f"last line: {lines[-1].raw!r}")
        self.assert_log_line_now(lines[-1])
        self.assertEqual([l.message for l in lines].count(QUIT_MESSAGE), 1, self.game.stderr())
        self.assert_no_sanitizer_report()


def main() -> None:
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--game", required=True, help="the sample_game executable")
    parser.add_argument("--close-tool", required=True, help="the x11_close executable")
    parser.add_argument("--asset", required=True, help="the gopher.bmp to run the game with")
    parser.add_argument("--artifacts", help="directory for screenshots of failed tests")
    args, rest = parser.parse_known_args()
    for name in ("game", "close_tool", "asset"):
        path = os.path.abspath(getattr(args, name))
        if not os.path.isfile(path):
            sys.exit(f"--{name.replace('_', '-')}: no such file: {path}")
        setattr(args, name, path)
    for tool in ("Xvfb", "xdotool", "xwininfo", "import", "convert"):
        if shutil.which(tool) is None:
            sys.exit(f"{tool} is not installed (scripts/install-deps.sh test)")
    ARGS.__dict__.update(vars(args))

    program = unittest.main(argv=[sys.argv[0]] + rest, exit=False, verbosity=2)
    result = program.result
    xsession.stop_all()
    if not result.wasSuccessful():
        sys.exit(1)
    # A sub-test's skip counts for the test it belongs to.
    skipped = {getattr(test, "test_case", test).id() for test, _ in result.skipped}
    if result.testsRun and len(skipped) == result.testsRun:
        sys.exit(SKIP_STATUS)
    sys.exit(0)
