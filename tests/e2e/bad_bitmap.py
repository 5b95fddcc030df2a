"""A missing or unreadable gopher.bmp: one logged reason, an empty scene, and
the game otherwise carries on as usual."""

import random
import struct
import time

import harness

PREFIX = "Failed to load bmp: "


def broken_bitmaps():
    good = harness.asset_bytes()
    odd_depth = bytearray(good)
    struct.pack_into("<H", odd_depth, 28, 13)  # 13 bits per pixel
    absurd = bytearray(good[:54])
    struct.pack_into("<ii", absurd, 18, 100000, 100000)
    negative = bytearray(good)
    struct.pack_into("<i", negative, 18, -160)
    return [
        ("missing", None),
        ("empty", b""),
        ("random bytes", random.Random(7).randbytes(4096)),
        ("text", b"not an image at all\n" * 20),
        ("header only", good[:54]),
        ("cut short", good[: len(good) // 3]),
        ("unknown pixel depth", bytes(odd_depth)),
        ("absurd size", bytes(absurd)),
        ("negative width", bytes(negative)),
    ]


class BadBitmapTest(harness.GameTestCase):
    def test_unloadable_bitmaps(self):
        for name, content in broken_bitmaps():
            with self.subTest(bitmap=name):
                try:
                    self.check_runs_without_sprite(name, content)
                except BaseException:
                    self.end_session(failed=True)
                    raise
                self.end_session()

    def check_runs_without_sprite(self, name, content):
        self.start_game(content)
        window = self.find_window()
        failed = self.game.wait_for_message(lambda m: m.startswith(PREFIX))
        if content is None:
            self.assertIn("gopher.bmp", failed, "the line must name the missing file")
        self.assertGreater(len(failed), len(PREFIX), "no reason after the prefix")
        line = next(l for l in self.game.lines() if l.message == failed)
        self.assert_log_line_now(line)

        # Nothing to draw, whatever the time.
        for _ in range(4):
            self.assertTrue(window.shot().is_black(), f"{name}: something was drawn")
            time.sleep(0.25)
        self.assertTrue(self.game.alive(), self.game.stderr())
        # The loader fails first, the scene is built anyway.
        self.assertEqual(self.game.messages(), [failed, "Hello world!"], self.game.stderr())
        self.close_and_check_quit()


if __name__ == "__main__":
    harness.main()
