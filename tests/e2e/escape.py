"""Escape freezes the sprite, keys and all; Escape again lets it go on."""

import time

import harness


class EscapeTest(harness.GameTestCase):
    def test_escape_pauses_and_resumes(self):
        window = self.launch()
        self.wait_sprite()
        bitmap = harness.read_bitmap(harness.asset_bytes())
        self.assertGreater(self.turn_rate_sign(bitmap), 0)
        # Long enough that a sprite that still turned would be off by degrees.
        watch = max(1.5, 4.0 / self.turn_rate)

        window.tap("Escape")
        frozen = self.wait_frozen(gap=min(watch, 5.0))
        self.assertIsNotNone(harness.find_sprite(frozen), "paused sprite must still be drawn")

        window.key_down("d")
        try:
            # A Space release while paused is lost for good.
            window.tap("space")
            self.sleep_alive(watch)
            held = window.shot()
        finally:
            window.key_up("d")
        self.assertEqual(held.rgb, frozen.rgb, "the paused sprite moved or turned while D was held")

        window.tap("Escape")
        self.wait_changed(frozen)
        self.assertGreater(
            self.turn_rate_sign(bitmap), 0, "after resuming it must still turn clockwise"
        )
        dx, dy, _ = self.hold_until_moved("d", 15.0)
        self.assertGreater(dx, abs(dy) * 3, f"D after resuming moved it ({dx:.1f}, {dy:.1f})")

        # And the toggle keeps working.
        window.tap("Escape")
        self.wait_frozen(gap=min(watch, 5.0))
        self.assertTrue(self.game.alive(), self.game.stderr())

    def sleep_alive(self, seconds):
        time.sleep(seconds)
        self.assertTrue(self.game.alive(), self.game.stderr())


if __name__ == "__main__":
    harness.main()
