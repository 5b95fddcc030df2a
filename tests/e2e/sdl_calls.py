"""The sample game's drawing, as SDL sees it: one SDL_RenderCopyEx for its
sprite in every frame shown, and no other texture draw; none once P has
removed the sprite. The calls are counted by an LD_PRELOAD shim
(tests/support/sdl_call_count.cpp) named by SAPLING_SDL_CALL_SHIM."""

import os
import re
import tempfile
import time

import harness
import xsession


def totals(path: str) -> dict:
    try:
        with open(path) as f:
            text = f.read()
    except FileNotFoundError:
        return {}
    return {k: int(v) for k, v in re.findall(r"(\w+) (\d+)", text)}


class SdlCallsTest(harness.GameTestCase):
    def wait_presents(self, path: str, more_than: int) -> dict:
        deadline = time.monotonic() + xsession.PATIENCE
        while True:
            seen = totals(path)
            if seen.get("present", 0) > more_than:
                return seen
            if time.monotonic() > deadline or not self.game.alive():
                self.fail(f"no frame after {more_than} presents: {seen}; stderr:\n"
                          + self.game.stderr())
            time.sleep(0.05)

    def test_one_copy_per_sprite_draw(self):
        shim = os.environ.get("SAPLING_SDL_CALL_SHIM")
        if not shim:
            self.skipTest("SAPLING_SDL_CALL_SHIM names no shim")
        if harness.game_is_sanitized():
            self.skipTest("a sanitized build: the sanitizer must be the first library loaded")
        where = tempfile.TemporaryDirectory(prefix="sapling-sdl-calls-")
        self.addCleanup(where.cleanup)
        calls = os.path.join(where.name, "calls.txt")
        self.start_game(env={"LD_PRELOAD": shim, "SAPLING_SDL_CALLS_FILE": calls})
        window = self.find_window()
        window.focus()
        self.wait_sprite()
        # Moving and turning: still one copy a frame.
        window.tap("d")
        window.tap("space")
        seen = self.wait_presents(calls, 30)
        self.assertEqual(seen["copy_ex"], seen["present"], seen)
        for other in ("copy", "copy_ex_f", "geometry"):
            self.assertEqual(seen[other], 0, seen)
        # P takes the sprite away: frames go on, with no copy.
        window.tap("p")
        self.wait_black()
        after = self.wait_presents(calls, self.wait_presents(calls, 0)["present"] + 30)
        copies = after["copy_ex"]
        later = self.wait_presents(calls, after["present"] + 30)
        self.assertEqual(later["copy_ex"], copies, f"{after} then {later}")
        self.assertLess(copies, later["present"], later)
        self.close_and_check_quit()


if __name__ == "__main__":
    harness.main()
