"""Closing the window is the game's one way out: status 1 and the quit line."""

import time

import harness


class CloseTest(harness.GameTestCase):
    def test_close_button_ends_with_quit_line(self):
        self.launch()
        self.wait_sprite()
        # Still running on its own: it only ends when asked to.
        time.sleep(0.5)
        self.assertTrue(self.game.alive(), self.game.stderr())
        self.close_and_check_quit()
        self.assertEqual(
            self.game.messages(), ["Hello world!", harness.QUIT_MESSAGE], self.game.stderr()
        )

    def test_close_before_any_key(self):
        # Straight after the window shows up, with no focus and no keys.
        self.start_game()
        self.find_window()
        self.close_and_check_quit()


if __name__ == "__main__":
    harness.main()
