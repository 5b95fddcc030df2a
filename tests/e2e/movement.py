"""W, A, S and D move the sprite up, left, down and right while held."""

import harness

# key, unit direction on screen (y points down)
MOVES = [
    ("d", (1, 0), "right"),
    ("s", (0, 1), "down"),
    ("a", (-1, 0), "left"),
    ("w", (0, -1), "up"),
]
MIN_PX = 15.0


class MovementTest(harness.GameTestCase):
    def test_wasd_move_while_held(self):
        self.launch()
        self.wait_sprite()
        # Right and down first, so left and up start away from the window's edge.
        for key, (ux, uy), way in MOVES:
            with self.subTest(key=key):
                dx, dy, held = self.hold_until_moved(key, MIN_PX)
                along = dx * ux + dy * uy
                across = abs(dx * uy - dy * ux)
                self.assertGreater(
                    along, 0.9 * MIN_PX, f"{key} moved it ({dx:.1f}, {dy:.1f}), not {way}"
                )
                self.assertLess(across, along / 3, f"{key} moved it ({dx:.1f}, {dy:.1f}) sideways")
                # Released, it stays put: over as long again it goes nowhere near as far.
                drift = self.drift_over(min(held, 10.0))
                self.assertLess(drift, MIN_PX / 3, f"still moving after {key} was released")
        self.assertTrue(self.game.alive(), self.game.stderr())

    def test_opposite_keys_cancel(self):
        window = self.launch()
        self.wait_sprite()
        dx, _, held = self.hold_until_moved("d", MIN_PX)
        self.assertGreater(dx, 0.9 * MIN_PX)
        for pair in (("a", "d"), ("w", "s")):
            with self.subTest(pair=pair):
                for key in pair:
                    window.key_down(key)
                try:
                    drift = self.drift_over(min(held, 10.0))
                finally:
                    for key in pair:
                        window.key_up(key)
                # Measured only while both are down: the keys go down one after
                # the other, and on a busy machine the first may move it a little alone.
                self.assertLess(drift, MIN_PX / 3, f"{pair} held together moved it")


if __name__ == "__main__":
    harness.main()
