"""The window the game opens, the sprite's first place in it, and the greeting."""

import math

import harness


class WindowTest(harness.GameTestCase):
    def test_window_sprite_and_greeting(self):
        window = self.launch()
        self.assertEqual(window.name(), harness.TITLE)
        self.assertEqual(window.geometry(), harness.WINDOW_SIZE)

        # A fixed-size window carries equal minimum and maximum size hints.
        hints = self.xserver.check(["xprop", "-id", window.id, "WM_NORMAL_HINTS"])
        self.assertFalse(
            "minimum size: 1280 by 720" in hints and "maximum size: 1280 by 720" in hints,
            "window is not resizable:\n" + hints,
        )

        bitmap = harness.read_bitmap(harness.asset_bytes())
        sprite = self.wait_sprite()
        px, py = bitmap.pivot
        x0, y0, _, _ = sprite.bbox
        # Drawn with its top-left corner at the origin, turned about its center:
        # whatever the angle, it starts in the top-left part of the window ...
        self.assertLess(x0, px, f"sprite bbox {sprite.bbox} does not start near the left edge")
        self.assertLess(y0, py, f"sprite bbox {sprite.bbox} does not start near the top edge")
        # ... and no pixel of it lies further from the center than a texel can.
        far = max(math.hypot(x - px, y - py) for x, y in sprite.points)
        self.assertLessEqual(far, bitmap.reach + 2, f"a sprite pixel is {far:.1f}px from ({px},{py})")
        if bitmap.count:
            # Drawn at 1:1 (only an edge of it may be cut off by the window).
            self.assertGreater(sprite.count, 0.75 * bitmap.count)
            self.assertLess(sprite.count, 1.10 * bitmap.count)
            cx, cy = bitmap.centroid
            self.assertLess(
                math.dist(sprite.centroid, (px, py)),
                math.dist((cx, cy), (px, py)) + 6,
                f"sprite centroid {sprite.centroid} is not where the image's center lands",
            )

        lines = self.game.lines()
        greetings = [line for line in lines if line.message == "Hello world!"]
        self.assertEqual(len(greetings), 1, "stderr:\n" + self.game.stderr())
        self.assert_log_line_now(greetings[0])
        self.assertEqual(self.game.messages(), ["Hello world!"], "unexpected log lines")
        self.assertTrue(self.game.alive())
        self.assert_no_sanitizer_report()


if __name__ == "__main__":
    harness.main()
