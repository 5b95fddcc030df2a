"""A display without a Vulkan driver: the game opens its window without
Vulkan, says why in one line, and runs as usual. Without a display it still
fails as before, with no window on some headless driver."""

import os

import harness

FALLBACK = "Creating the SDL window without Vulkan: "


class NoVulkanTest(harness.GameTestCase):
    def no_driver_env(self) -> dict:
        # The loader is pointed at a driver list naming nothing that exists,
        # as on a machine with the loader installed and no driver.
        missing = os.path.join(harness.ARGS.artifacts or "/nonexistent", "no-such-driver.json")
        return {"VK_ICD_FILENAMES": missing, "VK_DRIVER_FILES": missing}

    def test_window_without_vulkan_driver(self):
        self.start_game(env=self.no_driver_env())
        self.window = self.find_window()
        self.assertEqual(self.window.geometry(), harness.WINDOW_SIZE)
        self.wait_sprite()
        lines = [l for l in self.game.lines() if l.message and l.message.startswith(FALLBACK)]
        self.assertEqual(len(lines), 1, "stderr:\n" + self.game.stderr())
        self.assert_log_line_now(lines[0])
        self.assertGreater(len(lines[0].message), len(FALLBACK), "no reason given")
        self.assertNotIn("Failed to create SDL window", self.game.stderr())
        self.assertEqual(
            self.game.messages(), [lines[0].message, "Hello world!"], self.game.stderr()
        )
        self.close_and_check_quit()

    def test_no_display_without_vulkan_driver(self):
        self.start_game(display=False, env=self.no_driver_env())
        status = self.game.wait_exit()
        messages = self.game.messages()
        self.assertEqual(status, 1, "stderr:\n" + self.game.stderr())
        failures = [m for m in messages if m.startswith("Failed to create SDL window: ")]
        self.assertEqual(len(failures), 1, "stderr:\n" + self.game.stderr())
        self.assertNotIn("Hello world!", messages)
        self.assertFalse(
            any(m.startswith(FALLBACK) for m in messages),
            "retried without a display:\n" + self.game.stderr(),
        )
        self.assert_no_sanitizer_report()


if __name__ == "__main__":
    harness.main()
