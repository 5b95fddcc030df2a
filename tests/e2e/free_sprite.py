"""P takes the sprite out of the scene; the game goes on, with nothing drawn."""

import time

import harness


class FreeSpriteTest(harness.GameTestCase):
    def test_p_removes_sprite_and_game_goes_on(self):
        window = self.launch()
        self.wait_sprite()
        window.tap("p")
        self.wait_black()

        # Still running, still black; a second P, Escape and the movement keys
        # now reach a sprite that is no longer in the scene.
        for key in ("p", "Escape", "d", "space", "Escape"):
            with self.subTest(key=key):
                window.tap(key)
                time.sleep(0.5)
                self.assertTrue(self.game.alive(), f"ended after {key}: " + self.game.stderr())
                self.assertTrue(window.shot().is_black(), f"something drawn after {key}")
        time.sleep(1.0)
        self.assertTrue(self.game.alive(), self.game.stderr())
        self.assertEqual(self.game.messages(), ["Hello world!"], self.game.stderr())

        self.close_and_check_quit()


if __name__ == "__main__":
    harness.main()
