"""Left alone, the sprite turns clockwise, and keeps turning."""

import harness


class TurningTest(harness.GameTestCase):
    def test_turns_clockwise_by_itself(self):
        self.launch()
        self.wait_sprite()
        bitmap = harness.read_bitmap(harness.asset_bytes())
        # Two separate stretches: it does not just twitch once.
        for stretch in range(2):
            with self.subTest(stretch=stretch):
                turn = self.turn_rate_sign(bitmap)
                self.assertGreater(turn, 0, "turned anticlockwise (screen y points down)")
        # Turning never moves it: it stays drawn about the same center.
        sprite = harness.find_sprite(self.window.shot())
        px, py = bitmap.pivot
        far = max(((x - px) ** 2 + (y - py) ** 2) ** 0.5 for x, y in sprite.points)
        self.assertLessEqual(far, bitmap.reach + 2)
        self.assertTrue(self.game.alive(), self.game.stderr())


if __name__ == "__main__":
    harness.main()
