"""Without any display the window cannot be made: a logged reason, a non-zero
status, and no crash."""

import signal

import harness


class NoDisplayTest(harness.GameTestCase):
    def test_no_display(self):
        game = self.start_game(display=False)
        status = game.wait_exit()
        text = game.stderr()
        if status < 0:
            self.fail(f"killed by {signal.Signals(-status).name}; stderr:\n{text}")
        self.assertNotEqual(status, 0, "stderr:\n" + text)
        self.assertLess(status, 128, "looks like a signal exit; stderr:\n" + text)

        prefix = "Failed to create SDL window: "
        failures = [line for line in game.lines() if line.message and line.message.startswith(prefix)]
        self.assertEqual(len(failures), 1, "stderr:\n" + text)
        self.assert_log_line_now(failures[0])
        # It says what is missing, not what the fallback driver lacks.
        self.assertTrue(
            failures[0].message.startswith(prefix + "no display to open a window on (DISPLAY is not set"),
            failures[0].message)
        self.assertNotIn("Vulkan", failures[0].message)
        # The scene is never built without a renderer.
        self.assertNotIn("Hello world!", game.messages())
        self.assert_no_sanitizer_report()


if __name__ == "__main__":
    harness.main()
