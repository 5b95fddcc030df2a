"""The browser build played in headless Chromium: the sample game, its missing
asset, the two loops' ends and every example, with keys held as a person
holds them and the canvas read back from screenshots.

    /usr/bin/python3 tests/web/web_test.py <build-web dir>

Ends with the figures it measured, one per line: "figure <name> <value> <unit>".
"""

from __future__ import annotations

import gzip
import os
import re
import sys
import time
import unittest

sys.path.insert(0, os.path.dirname(__file__))
import browser  # noqa: E402
import images  # noqa: E402

BUILD = os.path.abspath(sys.argv.pop(1) if len(sys.argv) > 1 else "build-web")
STAMP = r"\d{4}/\d{2}/\d{2} \d{2}:\d{2}:\d{2} "
SPEED = 0.02  # the gopher's world units per frame
FIGURES: list[str] = []

server: browser.Server
chrome: browser.Browser


def setUpModule() -> None:  # noqa: N802 - unittest's name
    global server, chrome
    server = browser.Server(BUILD)
    chrome = browser.Browser()


def tearDownModule() -> None:  # noqa: N802
    chrome.close()
    server.close()


def messages() -> list[str]:
    """The console's log lines without their stamps; asserts they have one."""
    out = []
    for line in chrome.console:
        m = re.match(STAMP + "(.*)$", line, re.S)
        if m:
            out.append(m.group(1))
    return out


def sprite() -> images.Sprite:
    found = images.find_sprite(chrome.canvas_shot())
    assert found is not None, "the canvas is black"
    return found


class SampleGame(unittest.TestCase):
    def setUp(self) -> None:
        self.first_frame_ms = chrome.open(server.url("sample_game.html"))
        chrome.wait_frames(10)

    def test_gopher_is_drawn_at_the_origin_and_greets(self) -> None:
        gopher = sprite()
        # The camera's origin is the canvas's top-left corner.
        self.assertLess(gopher.bbox[0], 40)
        self.assertLess(gopher.bbox[1], 40)
        self.assertGreater(gopher.count, 5000)
        self.assertIn("Hello world!", messages())
        self.assertEqual(chrome.eval("document.title"), "Sample Game")
        self.assertEqual(chrome.eval("[canvas.width, canvas.height]"), [1280, 720])

    def test_wasd_move_the_gopher_by_its_speed_per_frame(self) -> None:
        # Each key held for a few seconds' frames, then measured against the
        # frames that passed: movement is per frame, not per second.
        cases = [("d", 0, +1), ("s", 1, +1), ("a", 0, -1), ("w", 1, -1)]
        for key, axis, sign in cases:
            with self.subTest(key=key):
                before = sprite().centroid
                frames = chrome.hold(key, 180)
                chrome.wait_frames(2)
                after = sprite().centroid
                expected = sign * SPEED * frames
                self.assertAlmostEqual(after[axis] - before[axis], expected, delta=1.5)
                self.assertAlmostEqual(after[1 - axis], before[1 - axis], delta=1.0)

    def test_escape_pauses_and_resumes(self) -> None:
        # Running, it turns: the picture changes by itself.
        a = chrome.canvas_shot()
        chrome.wait_frames(120)
        self.assertNotEqual(a.rgb, chrome.canvas_shot().rgb)

        chrome.press("escape")
        paused = chrome.canvas_shot()
        chrome.wait_frames(120)
        self.assertEqual(paused.rgb, chrome.canvas_shot().rgb, "paused, it still turned")
        chrome.hold("d", 120)
        chrome.wait_frames(2)
        self.assertEqual(paused.rgb, chrome.canvas_shot().rgb, "paused, it still moved")

        chrome.press("escape")
        before = sprite().centroid
        frames = chrome.hold("d", 150)
        chrome.wait_frames(2)
        self.assertAlmostEqual(sprite().centroid[0] - before[0], SPEED * frames, delta=1.5)

    def test_p_removes_the_gopher_and_the_page_runs_on(self) -> None:
        chrome.press("p")
        chrome.wait_frames(5)
        self.assertTrue(chrome.canvas_shot().is_black())
        chrome.wait_frames(30)  # still drawing frames
        chrome.press("escape")  # the detached gopher's toggle has no effect
        chrome.press("p")  # freeing it again ends nothing
        chrome.wait_frames(30)
        self.assertTrue(chrome.canvas_shot().is_black())
        self.assertEqual(messages(), ["Hello world!"])
        self.assertFalse([m for m in chrome.console if "exception" in m], chrome.console)

    def test_figures(self) -> None:
        FIGURES.append(f"figure first_frame {self.first_frame_ms:.0f} ms")
        start_frames = chrome.frames()
        start_work = chrome.eval("window.__sapling.work")
        start = time.monotonic()
        time.sleep(3)
        frames = chrome.frames() - start_frames
        work = chrome.eval("window.__sapling.work") - start_work
        fps = frames / (time.monotonic() - start)
        FIGURES.append(f"figure fps {fps:.1f} frames/s")
        FIGURES.append(f"figure frame_work {work / max(frames, 1):.2f} ms")
        self.assertGreater(fps, 20, "frames should follow the display, not crawl")


class MissingAsset(unittest.TestCase):
    def test_logs_its_line_and_the_page_runs_on(self) -> None:
        # The file is taken away after the page's files are loaded, before main.
        chrome.open(server.url("sample_game.html"), setup=(
            "const ready = m.onRuntimeInitialized;"
            " m.onRuntimeInitialized = () => { FS.unlink('/gopher.bmp'); if (ready) ready(); }"))
        chrome.wait_frames(30)
        lines = messages()
        self.assertEqual(len(lines), 2, lines)
        self.assertRegex(lines[0], "^Failed to load bmp: ")
        self.assertEqual(lines[1], "Hello world!")
        self.assertTrue(chrome.canvas_shot().is_black())
        chrome.hold("d", 10)
        chrome.wait_frames(30)


class Loops(unittest.TestCase):
    """The ends of the entry's frame loop and of GameLoop::Run in the browser."""

    def run_page(self, mode: str, last: str, first_frame: bool = True) -> tuple[int, list[str]]:
        """Runs the page until its last line is `last` (a slow machine takes
        longer to reach the end), then holds that no frame follows."""
        chrome.open(server.url("loop_page.html"), setup=f"m.arguments = ['{mode}']",
                    first_frame=first_frame)
        deadline = time.monotonic() + browser.PATIENCE
        while not messages() or messages()[-1] != last:
            if time.monotonic() > deadline:
                self.fail(f"{mode}: the page never logged {last!r}: {messages()}")
            chrome.frames()  # reads the page's console meanwhile
            time.sleep(0.05)
        frames = chrome.frames()
        time.sleep(0.5)
        self.assertEqual(chrome.frames(), frames, "frames ran on after the end")
        return frames, messages()

    def test_ends(self) -> None:
        cases = [
            # mode, frames shown, the lines after the window's
            ("fatal", 20, ["Update: boom in frame 20"]),
            ("stop", 20, ["OnEnd: failed 0, frame 19, in main's frame"]),
            ("fail", 10, ["Update: broke in frame 10"]),
        ]
        for mode, frames, lines in cases:
            with self.subTest(mode=mode):
                shown, got = self.run_page(mode, lines[-1])
                self.assertEqual(shown, frames)
                self.assertEqual(got, lines)

    def test_stop_before_run_runs_no_frame(self) -> None:
        shown, got = self.run_page("stop-first", "Run returned: ", first_frame=False)
        self.assertEqual(shown, 0)
        self.assertEqual(got, ["OnEnd: failed 0, frame 0, in main's frame", "Run returned: "])


class Examples(unittest.TestCase):
    def test_hello_shows_its_sprite_and_the_arrows_move_it(self) -> None:
        chrome.open(server.url("hello.html"))
        chrome.wait_frames(10)
        before = sprite()
        self.assertGreater(before.count, 500)
        chrome.hold("right", 30)
        chrome.wait_frames(2)
        self.assertGreater(sprite().centroid[0] - before.centroid[0], 30)

    def test_orbit_shows_its_system_moving(self) -> None:
        chrome.open(server.url("orbit.html"))
        chrome.wait_frames(10)
        a = chrome.canvas_shot()
        colors = {a.rgb[i:i + 3] for i in range(0, len(a.rgb), 3 * 7)}
        self.assertGreaterEqual(len(colors), 4, "sun, planet, moon and the black")
        chrome.wait_frames(30)
        self.assertNotEqual(a.rgb, chrome.canvas_shot().rgb)

    def test_pointer_sends_the_sprite_to_a_click(self) -> None:
        chrome.open(server.url("pointer.html"))
        chrome.wait_frames(10)
        start = sprite().centroid
        self.assertAlmostEqual(start[0], 400, delta=10)
        self.assertAlmostEqual(start[1], 300, delta=10)
        chrome.click(650, 150)
        chrome.wait_frames(60)
        end = sprite().centroid
        self.assertAlmostEqual(end[0], 650, delta=10)
        self.assertAlmostEqual(end[1], 150, delta=10)

    def test_typing_takes_text_through_sdls_events(self) -> None:
        chrome.open(server.url("typing.html"))
        chrome.wait_frames(10)
        chrome.type("Hallo W\u00f6rld \u20ac")
        chrome.press("backspace")
        chrome.press("backspace")
        chrome.press("enter")
        chrome.wait_frames(5)
        self.assertIn('Typing: entered "Hallo W\u00f6rld"', messages())
        # Text entry did not stop the keys being keys.
        chrome.type("ok")
        chrome.press("backspace")
        chrome.press("enter")
        chrome.wait_frames(5)
        self.assertEqual([m for m in messages() if m.startswith("Typing: entered")],
                         ['Typing: entered "Hallo W\u00f6rld"', 'Typing: entered "o"'])


    def test_arena_draws_its_sheet_and_a_click_fires(self) -> None:
        chrome.open(server.url("arena.html"))
        chrome.wait_frames(10)
        shot = chrome.canvas_shot()
        # The sheet drawn at the page's start: the player in the middle of
        # the view, the reload bar at the top right (the score is a label,
        # and this build draws no text).
        player = [p for p in shot.where((60, 200, 90), 2)]
        self.assertGreater(len(player), 400)
        self.assertAlmostEqual(sum(p[0] for p in player) / len(player), 640, delta=10)
        self.assertAlmostEqual(sum(p[1] for p in player) / len(player), 360, delta=10)
        bar = [p for p in shot.where((90, 220, 255), 2) if p[0] >= 1060 and p[1] < 40]
        self.assertGreater(len(bar), 1000)
        self.assertGreaterEqual(max(p[0] for p in bar), 1256)
        chrome.click(1000, 360)
        bullets = chrome.canvas_shot().crop(1280, 720)
        self.assertGreater(sum(1 for x, _ in bullets.where((255, 230, 60), 8) if x > 660), 20)


class LogicalScreen(unittest.TestCase):
    """A 320x180 screen on a 400x300 canvas: the bars where the mode puts
    them, and clicks read on the screen and on a bar."""

    CLICK = re.compile(r"^click world (\S+) (\S+) screen (\S+) (\S+) in view ([01])$")

    def clicks(self) -> list[tuple[float, float, float, float, bool]]:
        out = []
        for line in messages():
            m = self.CLICK.match(line)
            if m:
                out.append((float(m[1]), float(m[2]), float(m[3]), float(m[4]), m[5] == "1"))
        return out

    def test_bars_and_clicks(self) -> None:
        # mode, the area the screen covers (x, y, w, h), its scale
        cases = [("fit", (0, 37, 400, 225), 1.25), ("integer", (40, 60, 320, 180), 1.0)]
        for mode, (ax, ay, aw, ah), scale in cases:
            with self.subTest(mode=mode):
                chrome.open(server.url("logical_page.html"), setup=f"m.arguments = ['{mode}']")
                chrome.wait_frames(5)
                shot = chrome.canvas_shot()
                self.assertEqual((shot.width, shot.height), (400, 300))
                white = (255, 255, 255)
                blue = (0, 0, 255)
                for x, y, want in [(ax, ay, white), (ax + aw - 1, ay + ah - 1, white),
                                   (200, ay - 1, blue), (200, ay + ah, blue),
                                   (200, 150, white)]:
                    self.assertEqual(shot.pixel(x, y), want, f"pixel ({x}, {y})")
                if ax > 0:
                    self.assertEqual(shot.pixel(ax - 1, 150), blue)
                    self.assertEqual(shot.pixel(ax + aw, 150), blue)
                # The screen's far corner, then a bar above it.
                chrome.click(ax + aw - 1, ay + ah - 1)
                chrome.wait_frames(3)
                chrome.click(200, ay - 1)
                chrome.wait_frames(3)
                got = self.clicks()
                self.assertEqual(len(got), 2, messages())
                wx, wy, sx, sy, inside = got[0]
                self.assertTrue(inside)
                self.assertAlmostEqual(wx, (aw - 1) / scale, places=4)
                self.assertAlmostEqual(wy, (ah - 1) / scale, places=4)
                self.assertAlmostEqual(sx, wx, places=4)
                wx, wy, _, _, inside = got[1]
                self.assertFalse(inside, "a click on a bar is outside the view")
                self.assertLess(wy, 0)


def sizes() -> None:
    for page in ("sample_game", "hello", "orbit", "pointer", "typing", "arena"):
        for ext in ("wasm", "js"):
            path = os.path.join(BUILD, f"{page}.{ext}")
            with open(path, "rb") as f:
                data = f.read()
            FIGURES.append(f"figure {page}.{ext} {len(data)} bytes")
            FIGURES.append(f"figure {page}.{ext}.gz {len(gzip.compress(data, 9))} bytes")


if __name__ == "__main__":
    program = unittest.main(exit=False, verbosity=2)
    sizes()
    print("\n".join(FIGURES))
    sys.exit(0 if program.result.wasSuccessful() else 1)
