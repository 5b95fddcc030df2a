"""Releasing Space reverses the turn; holding it down changes nothing."""

import harness


class SpaceTest(harness.GameTestCase):
    def test_space_release_reverses_turning(self):
        window = self.launch()
        self.wait_sprite()
        bitmap = harness.read_bitmap(harness.asset_bytes())
        self.assertGreater(self.turn_rate_sign(bitmap), 0, "not clockwise at the start")

        window.key_down("space")
        self.assertGreater(
            self.turn_rate_sign(bitmap), 0, "direction changed while Space was only held down"
        )
        window.key_up("space")
        self.assertLess(self.turn_rate_sign(bitmap), 0, "releasing Space did not reverse it")

        # Each release flips it again: a toggle, not a switch to one direction.
        window.tap("space")
        self.assertGreater(self.turn_rate_sign(bitmap), 0, "second release did not reverse it back")
        window.tap("space")
        self.assertLess(self.turn_rate_sign(bitmap), 0, "third release did not reverse it")
        self.assertTrue(self.game.alive(), self.game.stderr())


if __name__ == "__main__":
    harness.main()
