"""A process started with too few file descriptors or too little address
space for the display and the graphics driver: one line that names the limit
(with the window's failure prefix), status 1, and no crash inside the driver."""

import re
import signal

import harness

PREFIX = "Failed to create SDL window: "


class ProcessLimitsTest(harness.GameTestCase):
    def run_limited(self, limit: str) -> str:
        self.start_game(wrap=["prlimit", limit, "--"])
        status = self.game.wait_exit()
        text = self.game.stderr()
        if status < 0:
            self.fail(f"{limit}: killed by {signal.Signals(-status).name}; stderr:\n{text}")
        self.assertEqual(status, 1, f"{limit}: stderr:\n{text}")
        messages = self.game.messages()
        self.assertEqual(len(messages), 1, f"{limit}: one line, not {messages}")
        self.assertTrue(messages[0].startswith(PREFIX), messages[0])
        self.assert_log_line_now(self.game.lines()[-1])
        return messages[0][len(PREFIX):]

    def test_limits(self):
        if harness.game_is_sanitized():
            self.skipTest("a sanitized build")
        cases = [
            # limit, what the line must say
            ("--nofile=4", r"^too few file descriptors are left .* \(ulimit -n is 4\)"),
            ("--nofile=5", r"^too few file descriptors are left .* \(ulimit -n is 5\)"),
            # Below what the driver needs with any number of cores (256 MiB on one).
            ("--as=201326592", r"^the address-space limit \(ulimit -v\) of 192 MiB is too small"),
        ]
        for limit, says in cases:
            with self.subTest(limit=limit):
                reason = self.run_limited(limit)
                self.assertRegex(reason, says)
                self.assertNotIn("Hello world!", self.game.messages())
            self.end_session()


if __name__ == "__main__":
    harness.main()
