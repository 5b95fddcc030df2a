"""Shared helpers for the sample game's end-to-end tests.

Every test gets an X server of its own (so tests can run side by side and
never fight over keyboard focus), runs the real game binary in a scratch
directory, drives it with real X key events and reads its window back as
pixels. Standard library only; the X side uses Xvfb, xdotool, xwininfo and
ImageMagick's `import`.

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
import re
import shutil
import struct
import subprocess
import sys
import tempfile
import time
import unittest
from dataclasses import dataclass
from typing import Callable, Optional

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
import xsession  # noqa: E402

TITLE = "Sample Game"
WINDOW_SIZE = (1280, 720)
# Larger than the window, so a 1280x720 window is the game's own choice.
SCREEN = "1600x900x24"
NOSE = (255, 64, 64)
QUIT_MESSAGE = "Renderer Update: Quit system not yet implemented!"
SANITIZER_MARKERS = (
    "AddressSanitizer",
    "LeakSanitizer",
    "UndefinedBehaviorSanitizer",
    "ThreadSanitizer",
    "MemorySanitizer",
    "runtime error:",
)
# Stands for "the real gopher.bmp" where a test can also pass other content.
ASSET = object()
# Exit status that CTest is told means "skipped" (see tests/e2e.cmake).
SKIP_STATUS = 77

LOG_LINE = re.compile(r"^(\d{4}/\d{2}/\d{2} \d{2}:\d{2}:\d{2}) (.*)$")

ARGS: argparse.Namespace = argparse.Namespace(game=None, close_tool=None, asset=None, artifacts=None)


# --------------------------------------------------------------------------
# Child processes: every one is tracked and ended by its own PID.

spawn = xsession.spawn
stop = xsession.stop
stop_all = xsession.stop_all


# --------------------------------------------------------------------------
# X server


class XServer(xsession.XServer):
    """A private Xvfb whose clients are checked: a failing or hanging X tool
    fails the test."""

    def __init__(self, screen: str = SCREEN, timeout: float = 15.0):
        super().__init__(screen, timeout)

    def run(self, argv: list[str], timeout: float = 15.0, check: bool = True) -> str:
        """Runs an X client against this server and returns its stdout."""
        try:
            done = super().run(argv, timeout=timeout)
        except subprocess.TimeoutExpired as exc:
            raise AssertionError(f"{argv[0]} took longer than {timeout}s: {argv}") from exc
        if check and done.returncode != 0:
            raise AssertionError(
                f"{argv} failed with status {done.returncode}: {done.stderr.decode(errors='replace')}"
            )
        return done.stdout.decode(errors="replace")


# --------------------------------------------------------------------------
# The game


def game_env(display: Optional[str]) -> dict:
    env = xsession.clean_env(display)
    # In an address-sanitized build a failed huge allocation (a bitmap header
    # claiming a giant image) must return null, as plain malloc does and as
    # SDL expects, instead of aborting the process.
    asan = env.get("ASAN_OPTIONS", "")
    if "allocator_may_return_null" not in asan:
        env["ASAN_OPTIONS"] = (asan + ":" if asan else "") + "allocator_may_return_null=1"
    return env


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


@dataclass
class LogLine:
    raw: str
    stamp: Optional[datetime.datetime]  # None when the line is not a log line
    message: Optional[str]


class Game:
    """The game process with its standard error in a file."""

    def __init__(self, workdir: str, display: Optional[str], env: Optional[dict] = None):
        self.workdir = workdir
        self.stderr_file = open(os.path.join(workdir, "stderr.txt"), "w+b")
        # Log stamps have whole seconds; anything from this second on is "now".
        self.started = datetime.datetime.now().replace(microsecond=0)
        self.proc = spawn(
            [ARGS.game],
            cwd=workdir,
            env={**game_env(display), **(env or {})},
            stdin=subprocess.DEVNULL,
            stdout=subprocess.DEVNULL,
            stderr=self.stderr_file,
        )

    @property
    def pid(self) -> int:
        return self.proc.pid

    def alive(self) -> bool:
        return self.proc.poll() is None

    def stderr(self) -> str:
        with open(self.stderr_file.name, "rb") as f:
            return f.read().decode(errors="replace")

    def lines(self) -> list[LogLine]:
        out = []
        for raw in self.stderr().splitlines():
            m = LOG_LINE.match(raw)
            stamp = None
            if m:
                try:
                    stamp = datetime.datetime.strptime(m.group(1), "%Y/%m/%d %H:%M:%S")
                except ValueError:
                    stamp = None
            out.append(LogLine(raw, stamp, m.group(2) if (m and stamp) else None))
        return out

    def messages(self) -> list[str]:
        return [line.message for line in self.lines() if line.message is not None]

    def wait_for_message(self, pred: Callable[[str], bool], timeout: float = 10.0) -> str:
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

    def wait_exit(self, timeout: float = 15.0) -> int:
        try:
            return self.proc.wait(timeout=timeout)
        except subprocess.TimeoutExpired as exc:
            raise AssertionError(
                f"game still running {timeout}s later; stderr:\n" + self.stderr()
            ) from exc

    def close(self) -> None:
        stop(self.proc)
        self.stderr_file.close()


# --------------------------------------------------------------------------
# Screenshots and what is in them


@dataclass
class Shot:
    width: int
    height: int
    rgb: bytes

    def pixel(self, x: int, y: int) -> tuple[int, int, int]:
        i = (y * self.width + x) * 3
        return self.rgb[i], self.rgb[i + 1], self.rgb[i + 2]

    def is_black(self) -> bool:
        return not any(self.rgb)

    def save_png(self, path: str) -> None:
        subprocess.run(
            ["convert", "-size", f"{self.width}x{self.height}", "-depth", "8", "rgb:-", path],
            input=self.rgb,
            check=False,
            capture_output=True,
        )


@dataclass
class Sprite:
    """Every non-black pixel of a shot, summarised."""

    count: int
    centroid: tuple[float, float]
    bbox: tuple[int, int, int, int]  # x0, y0, x1, y1 inclusive
    nose: Optional[tuple[float, float]]  # centroid of the NOSE-coloured pixels
    nose_count: int
    points: list[tuple[int, int]]


def find_sprite(shot: Shot) -> Optional[Sprite]:
    """None when the shot is all black."""
    row_bytes = shot.width * 3
    zero_row = bytes(row_bytes)
    nose_bytes = bytes(NOSE)
    count = 0
    sx = sy = 0
    x0 = y0 = 1 << 30
    x1 = y1 = -1
    nose_pts: list[tuple[int, int]] = []
    points: list[tuple[int, int]] = []
    rgb = shot.rgb
    for y in range(shot.height):
        start = y * row_bytes
        row = rgb[start : start + row_bytes]
        if row == zero_row:
            continue
        first = (row_bytes - len(row.lstrip(b"\0"))) // 3
        last = (len(row.rstrip(b"\0")) - 1) // 3
        for x in range(first, last + 1):
            i = x * 3
            r, g, b = row[i], row[i + 1], row[i + 2]
            if r or g or b:
                count += 1
                sx += x
                sy += y
                points.append((x, y))
                if row[i : i + 3] == nose_bytes:
                    nose_pts.append((x, y))
        x0 = min(x0, first)
        x1 = max(x1, last)
        y0 = min(y0, y)
        y1 = max(y1, y)
    if count == 0:
        return None
    nose = None
    if nose_pts:
        nose = (
            sum(p[0] for p in nose_pts) / len(nose_pts),
            sum(p[1] for p in nose_pts) / len(nose_pts),
        )
    return Sprite(count, (sx / count, sy / count), (x0, y0, x1, y1), nose, len(nose_pts), points)


# --------------------------------------------------------------------------
# The bitmap the game is given, read here so the checks follow the real image.


@dataclass
class Bitmap:
    width: int
    height: int
    # Non-black pixel count, their centroid and the nose centroid, in texture
    # pixels; None where the file's pixel format is not one read here.
    count: Optional[int]
    centroid: Optional[tuple[float, float]]
    nose: Optional[tuple[float, float]]

    @property
    def pivot(self) -> tuple[float, float]:
        # The renderer turns textures about (w/2, h/2) in whole pixels.
        return float(self.width // 2), float(self.height // 2)

    @property
    def reach(self) -> float:
        """How far from the pivot any texel can land, whatever the angle."""
        px, py = self.pivot
        return math.hypot(max(px, self.width - px), max(py, self.height - py))


def read_bitmap(data: bytes) -> Bitmap:
    if len(data) < 54 or data[:2] != b"BM":
        raise ValueError("not a BMP file")
    offset = struct.unpack_from("<I", data, 10)[0]
    width, height = struct.unpack_from("<ii", data, 18)
    bpp, compression = struct.unpack_from("<H", data, 28)[0], struct.unpack_from("<I", data, 30)[0]
    rows = abs(height)
    if bpp not in (24, 32) or compression not in (0, 3):
        return Bitmap(width, rows, None, None, None)
    step = bpp // 8
    stride = (width * step + 3) & ~3
    count = sx = sy = 0
    nose_pts = []
    for y in range(rows):
        src = offset + ((rows - 1 - y) if height > 0 else y) * stride
        for x in range(width):
            b, g, r = data[src + x * step : src + x * step + 3]
            if r or g or b:
                count += 1
                sx += x
                sy += y
            if (r, g, b) == NOSE:
                nose_pts.append((x, y))
    centroid = (sx / count, sy / count) if count else None
    nose = None
    if nose_pts:
        nose = (
            sum(p[0] for p in nose_pts) / len(nose_pts),
            sum(p[1] for p in nose_pts) / len(nose_pts),
        )
    return Bitmap(width, rows, count, centroid, nose)


def wrap_degrees(a: float) -> float:
    return (a + 180.0) % 360.0 - 180.0


def nose_angle(sprite: Sprite, pivot: tuple[float, float]) -> Optional[float]:
    """Screen angle of the nose about the pivot, in degrees; y points down,
    so a clockwise turn on screen makes it grow."""
    if sprite.nose is None or sprite.nose_count < 4:
        return None
    dx, dy = sprite.nose[0] - pivot[0], sprite.nose[1] - pivot[1]
    if math.hypot(dx, dy) < 4:
        return None  # too near the pivot to carry a direction
    return math.degrees(math.atan2(dy, dx))


def matched_turn(a: Shot, b: Shot, pivot: tuple[float, float], span: int = 60) -> Optional[float]:
    """Fallback for an image without a nose: the angle that best maps the
    sprite in `a` onto the one in `b` (both drawn about `pivot`), found by
    trying whole degrees and counting pixels whose colours agree."""
    sa = find_sprite(a)
    if sa is None or sa.count < 50:
        return None
    pts = sa.points[:: max(1, len(sa.points) // 2000)]
    colours = [a.pixel(x, y) for x, y in pts]
    px, py = pivot
    scores = {}
    for deg in range(-span, span + 1):
        c, s = math.cos(math.radians(deg)), math.sin(math.radians(deg))
        hits = 0
        for (x, y), col in zip(pts, colours):
            dx, dy = x - px, y - py
            rx, ry = int(round(px + dx * c - dy * s)), int(round(py + dx * s + dy * c))
            if 0 <= rx < b.width and 0 <= ry < b.height and b.pixel(rx, ry) == col:
                hits += 1
        scores[deg] = hits / len(pts)
    best = max(scores, key=scores.get)
    # A shape that looks the same at every angle gives no answer.
    if scores[best] < 0.5 or scores[best] - min(scores.values()) < 0.2:
        return None
    return float(best)


# --------------------------------------------------------------------------
# The window, keys and a test case that owns one X server and one game


class Window:
    def __init__(self, x: XServer, wid: str):
        self.x = x
        self.id = wid
        self.last_shot: Optional[Shot] = None

    def name(self) -> str:
        return self.x.run(["xdotool", "getwindowname", self.id]).rstrip("\n")

    def geometry(self) -> tuple[int, int]:
        info = self.x.run(["xwininfo", "-id", self.id])
        width = int(re.search(r"^\s*Width:\s*(\d+)", info, re.M).group(1))
        height = int(re.search(r"^\s*Height:\s*(\d+)", info, re.M).group(1))
        return width, height

    def focus(self) -> None:
        self.x.run(["xdotool", "windowfocus", "--sync", self.id], timeout=10)

    def key_down(self, key: str) -> None:
        self.x.run(["xdotool", "keydown", key])

    def key_up(self, key: str) -> None:
        self.x.run(["xdotool", "keyup", key])

    def tap(self, key: str, hold: float = 0.3, frames: int = 3, limit: float = 3.0) -> None:
        """Presses `key` for at least `hold` seconds and until the window has
        shown `frames` new pictures since it went down (up to `limit` seconds
        when the picture stands still): a key that goes down and up within one
        pump is never seen at all, and a loaded machine may be slow to pump."""
        self.key_down(key)
        try:
            began = time.monotonic()
            prev = self.shot().rgb
            changes = 0
            while True:
                held = time.monotonic() - began
                if held >= limit or (changes >= frames and held >= hold):
                    break
                cur = self.shot().rgb
                if cur != prev:
                    changes += 1
                    prev = cur
        finally:
            self.key_up(key)

    def shot(self) -> Shot:
        width, height = WINDOW_SIZE
        data = subprocess.run(
            ["import", "-silent", "-window", self.id, "-depth", "8", "rgb:-"],
            env=self.x.env,
            capture_output=True,
            timeout=20,
        )
        if data.returncode != 0:
            raise AssertionError("import failed: " + data.stderr.decode(errors="replace"))
        if len(data.stdout) != width * height * 3:
            raise AssertionError(
                f"screenshot has {len(data.stdout)} bytes, not {width}x{height}x3"
            )
        self.last_shot = Shot(width, height, data.stdout)
        return self.last_shot

    def close(self) -> None:
        """Asks the window to close, as a window manager's close button does."""
        self.x.run([ARGS.close_tool, self.id])


class GameTestCase(unittest.TestCase):
    """Each test method gets its own X server, scratch directory and game."""

    maxDiff = None

    def setUp(self) -> None:
        self.xserver: Optional[XServer] = None
        self.game: Optional[Game] = None
        self.window: Optional[Window] = None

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

    def start_game(self, bitmap=ASSET, display: bool = True, env: Optional[dict] = None) -> Game:
        """Starts the game in a scratch directory; `bitmap` is what gopher.bmp
        holds there (the real asset by default, None for no file); `env` adds
        to the game's environment."""
        if bitmap is ASSET:
            bitmap = asset_bytes()
        tmp = scratch_dir(bitmap)
        self.addCleanup(tmp.cleanup)
        if display:
            self.xserver = XServer()
        self.game = Game(tmp.name, self.xserver.display if display else None, env)
        return self.game

    def find_window(self, timeout: float = 20.0) -> Window:
        """The game's one visible window, by its exact title.

        SDL may replace the window it first made while it sets up the
        renderer, so the answer only counts once it has held for a while."""
        assert self.xserver is not None
        deadline = time.monotonic() + timeout
        seen: list[str] = []
        stable_since = 0.0
        while True:
            # Polled rather than `search --sync`, so a game that dies early
            # fails the test at once, with its stderr.
            out = self.xserver.run(
                ["xdotool", "search", "--onlyvisible", "--name", f"^{TITLE}$"], check=False
            )
            ids = out.split()
            now = time.monotonic()
            if ids != seen:
                seen, stable_since = ids, now
            elif len(ids) == 1 and now - stable_since >= 0.5:
                break
            if not self.game.alive():
                self.fail(
                    f"game ended (status {self.game.proc.returncode}) before its window showed;"
                    " stderr:\n" + self.game.stderr()
                )
            if now > deadline:
                self.fail(
                    f"no lasting '{TITLE}' window after {timeout}s (last seen {ids});"
                    " stderr:\n" + self.game.stderr()
                )
            time.sleep(0.1)
        self.window = Window(self.xserver, seen[0])
        return self.window

    def launch(self, bitmap=ASSET) -> Window:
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

    def wait_sprite(self, timeout: float = 15.0) -> Sprite:
        deadline = time.monotonic() + timeout
        while True:
            sprite = find_sprite(self.window.shot())
            if sprite is not None:
                return sprite
            self.check_deadline(deadline, "the window stayed black")
            time.sleep(0.1)

    def turn_rate_sign(
        self, bitmap: Bitmap, min_turn: float = 4.0, timeout: float = 30.0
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
        self, key: str, min_px: float = 15.0, timeout: float = 60.0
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

    def wait_frozen(self, gap: float, timeout: float = 15.0) -> Shot:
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

    def wait_changed(self, than: Shot, timeout: float = 15.0) -> Shot:
        deadline = time.monotonic() + timeout
        while True:
            cur = self.window.shot()
            if cur.rgb != than.rgb:
                return cur
            self.check_deadline(deadline, "the picture never changed")
            time.sleep(0.1)

    def wait_black(self, timeout: float = 15.0) -> Shot:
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
        for marker in SANITIZER_MARKERS:
            self.assertNotIn(marker, text, "sanitizer report in stderr:\n" + text)

    def close_and_check_quit(self) -> None:
        """Closes the window; the game must end with status 1 after exactly one
        quit line, and that line must be its last."""
        self.window.close()
        status = self.game.wait_exit(timeout=15)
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
    stop_all()
    if not result.wasSuccessful():
        sys.exit(1)
    # A sub-test's skip counts for the test it belongs to.
    skipped = {getattr(test, "test_case", test).id() for test, _ in result.skipped}
    if result.testsRun and len(skipped) == result.testsRun:
        sys.exit(SKIP_STATUS)
    sys.exit(0)
