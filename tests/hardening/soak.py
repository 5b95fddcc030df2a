#!/usr/bin/env python3
"""Soaks the real game: a seeded stream of random key presses (the game's
keys W, A, S, D, Space and Escape among others; P once, last) for a given
time, under an X server of its own. It passes when the game never dies, its
resident memory (VmRSS) grows by less than the allowance between the 2 s mark
and the end, and closing its window still ends it with the quit line and
status 1.

Usage: soak.py --game PATH --close-tool PATH --asset gopher.bmp [--seconds N]
               [--seed N] [--max-growth-kib N] [--no-rss-check] [--report FILE]
"""

from __future__ import annotations

import argparse
import json
import os
import random
import shutil
import sys
import tempfile
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
import xsession  # noqa: E402

TITLE = "Sample Game"
QUIT_LINE = "Renderer Update: Quit system not yet implemented!"

SETTLE = 2.0  # seconds after the window appears before the baseline is taken
SAMPLE_EVERY = 0.5
P_DEADLINE = xsession.PATIENCE  # seconds for P to show
# The game's keys, most of the time; others it ignores now and then.
GAME_KEYS = ["w", "a", "s", "d", "space", "Escape"]
OTHER_KEYS = ["q", "Return", "Left", "Right", "Up", "Down", "1", "Tab", "Shift_L", "F1"]


def key_batch(rng: random.Random, held: set[str], size: int) -> list[str]:
    """One xdotool chain of presses, releases and taps."""
    actions: list[str] = []
    for _ in range(size):
        key = rng.choice(GAME_KEYS) if rng.random() < 0.85 else rng.choice(OTHER_KEYS)
        roll = rng.random()
        if key in held and roll < 0.6:
            actions += ["keyup", key]
            held.discard(key)
        elif key not in held and roll < 0.4:
            actions += ["keydown", key]
            held.add(key)
        else:
            actions += ["key", key]
        if rng.random() < 0.3:
            actions += ["sleep", f"{rng.uniform(0.005, 0.05):.3f}"]
    return actions


def main() -> int:
    parser = argparse.ArgumentParser(description=__doc__,
                                     formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--game", required=True)
    parser.add_argument("--close-tool", required=True)
    parser.add_argument("--asset", required=True)
    parser.add_argument("--seconds", type=float, default=20.0)
    parser.add_argument("--seed", type=int, default=20240601)
    parser.add_argument("--max-growth-kib", type=int, default=1024)
    parser.add_argument("--no-rss-check", action="store_true",
                        help="measure but do not judge memory (for sanitizer builds)")
    parser.add_argument("--report", help="write the figures to this JSON file")
    args = parser.parse_args()

    rng = random.Random(args.seed)
    x = xsession.XServer()
    workdir = tempfile.mkdtemp(prefix="soak-")
    shutil.copy(args.asset, os.path.join(workdir, "gopher.bmp"))
    game = xsession.Program([os.path.abspath(args.game)], workdir, x.env)
    figures: dict = {"seconds": args.seconds, "seed": args.seed}
    try:
        window = xsession.find_window(x, TITLE, game)
        window.focus(pointer=True)
        if not window.has_focus():
            raise AssertionError("the game's window did not get the keyboard focus")

        start = time.monotonic()
        baseline = None
        samples: list[tuple[float, int]] = []
        events = 0
        held: set[str] = set()
        next_sample = start
        while time.monotonic() - start < args.seconds:
            if not game.alive():
                raise AssertionError(f"the game died after {time.monotonic() - start:.1f} s "
                                     f"with status {game.proc.returncode}")
            now = time.monotonic()
            if now >= next_sample:
                rss = game.rss_kib()
                if rss is not None:
                    samples.append((now - start, rss))
                    if baseline is None and now - start >= SETTLE:
                        baseline = rss
                next_sample += SAMPLE_EVERY
            batch = key_batch(rng, held, size=12)
            events += sum(1 for a in batch if a in ("key", "keydown", "keyup"))
            window.xdotool(*batch)
        # Let go of everything, then the last key: P takes the sprite away.
        if held:
            window.xdotool(*[a for k in sorted(held) for a in ("keyup", k)])
        end_rss = game.rss_kib()
        if not window.has_focus():
            raise AssertionError("the game's window lost the keyboard focus during the soak")
        # When the sprite is still in view, P must clear the window: proof
        # that the keys reached the game all along.
        sprite_in_view = not window.shot().is_black()
        # P stays down until the window shows the result, for as many frames
        # as that takes: a tap shorter than a frame can fall between two looks
        # at the keyboard, and a loaded machine (or a sanitizer build) is slow.
        window.key_down("p")
        events += len(held) + 2
        cleared = False
        try:
            deadline = time.monotonic() + P_DEADLINE
            while True:
                if not game.alive():
                    raise AssertionError(f"the game died after P, status {game.proc.returncode}")
                cleared = window.shot().is_black()
                if cleared or time.monotonic() > deadline:
                    break
                time.sleep(0.25)
        finally:
            window.key_up("p")
        if sprite_in_view and not cleared:
            raise AssertionError(f"P did not take the sprite away within {P_DEADLINE:.0f} s: "
                                 "the keys don't reach the game")
        figures["sprite_in_view_before_p"] = sprite_in_view

        if baseline is None or end_rss is None:
            raise AssertionError("no memory samples: the soak was shorter than "
                                 f"{SETTLE} s or /proc could not be read")
        after = [rss for t, rss in samples if t >= SETTLE] + [end_rss]
        growth = end_rss - baseline
        figures.update({
            "key_events": events,
            "rss_at_2s_kib": baseline,
            "rss_at_end_kib": end_rss,
            "rss_peak_after_2s_kib": max(after),
            "growth_kib": growth,
            "samples": len(samples),
        })

        window.close(args.close_tool)
        status = game.wait(30)
        if status is None:
            raise AssertionError("the game did not end within 30 s of its window being closed")
        if status != 1:
            raise AssertionError(f"exit status {status}, expected 1")
        reports = xsession.sanitizer_reports(game.stderr())
        if reports:
            raise AssertionError("sanitizer report: " + reports[0])
        got = game.messages()
        if got != ["Hello world!", QUIT_LINE]:
            raise AssertionError(f"log lines {got}, expected ['Hello world!', "
                                 f"'{QUIT_LINE}']")
        if not args.no_rss_check and growth >= args.max_growth_kib:
            raise AssertionError(f"resident memory grew by {growth} KiB after the first "
                                 f"{SETTLE:.0f} s (allowed: under {args.max_growth_kib} KiB)")
        figures["passed"] = True
        print(f"soak: {args.seconds:.0f} s, {events} key events (seed {args.seed}); "
              f"VmRSS {baseline} KiB at 2 s, {end_rss} KiB at the end: growth {growth} KiB "
              f"(peak {max(after)} KiB)"
              + ("; memory not judged" if args.no_rss_check else "")
              + ("; P cleared the window" if sprite_in_view else "; sprite out of view before P")
              + "; closed -> quit line, status 1")
        return 0
    except AssertionError as exc:
        figures["passed"] = False
        figures["failure"] = str(exc)
        print(f"FAIL: {exc}\n--- game stderr ---\n{game.stderr()}", file=sys.stderr)
        return 1
    finally:
        if args.report:
            with open(args.report, "w") as f:
                json.dump(figures, f, indent=2)
        game.stop()
        x.close()
        xsession.stop_all()
        shutil.rmtree(workdir, ignore_errors=True)


if __name__ == "__main__":
    sys.exit(main())
