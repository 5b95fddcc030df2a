#!/usr/bin/env python3
"""Takes docs/screenshot.png: the sample game on a virtual X server of its
own, the gopher walked a little way in from its corner, cropped to the
top-left quarter of the window. Then docs/drawing.png: the gallery of the
drawing fields (tests/tools/drawing_gallery), docs/labels.png: labels
(tests/tools/label_gallery), and docs/arena.png: the arena example in play,
taken by its own end-to-end test (tests/package/arena.py) from the build
`make test` leaves. Builds nothing: run `make build` (and `make test` for the
arena) first; BUILD names the build directory (default: build), WALK_SECONDS
how long it walks.

Usage: python3 -B scripts/screenshot.py (`make screenshot`).
"""

import os
import shutil
import subprocess
import sys
import tempfile
import time

root = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
sys.path.insert(0, os.path.join(root, "tests", "support"))
import xsession  # noqa: E402


def drawing_picture(build: str, x: "xsession.XServer", tool_name: str = "drawing_gallery",
                    picture: str = "drawing.png") -> int:
    tool = os.path.join(build, "tests", tool_name)
    out = os.path.join(root, "docs", picture)
    work = tempfile.mkdtemp(prefix="sapling-gallery-")
    try:
        ppm = os.path.join(work, "gallery.ppm")
        args = [tool, ppm] if tool_name == "label_gallery" else \
            [tool, os.path.join(root, "assets", "gopher.bmp"), ppm]
        program = xsession.Program(args, work, x.env)
        if program.wait(30) != 0 or not os.path.exists(ppm):
            print("screenshot: " + tool_name + " failed", file=sys.stderr)
            return 1
        import images  # noqa: E402 (beside xsession)
        if not images.read_ppm(ppm).save_png(out):
            print("screenshot: could not write " + out, file=sys.stderr)
            return 1
        print("wrote " + out)
        return 0
    finally:
        shutil.rmtree(work, ignore_errors=True)


def arena_picture(build: str) -> int:
    examples = os.path.join(build, "tests", "package-work", "examples-build", "arena")
    game = os.path.join(examples, "arena")
    if not os.access(game, os.X_OK):
        print(f"screenshot: {game} not found; run 'make test' first", file=sys.stderr)
        return 1
    out = os.path.join(root, "docs", "arena.png")
    work = tempfile.mkdtemp(prefix="sapling-arena-")
    try:
        done = subprocess.run(
            [sys.executable, "-B", os.path.join(root, "tests", "package", "arena.py"), game,
             os.path.join(examples, "arena.png"), os.path.join(build, "tests", "x11_close"), work,
             out], check=False)
        return done.returncode
    finally:
        shutil.rmtree(work, ignore_errors=True)


def main() -> int:
    build = os.path.join(root, os.environ.get("BUILD", "build"))
    game = os.path.join(build, "sample_game")
    out = os.path.join(root, "docs", "screenshot.png")
    walk = float(os.environ.get("WALK_SECONDS", "3"))
    if not os.access(game, os.X_OK):
        print(f"screenshot: {game} not found; run 'make build' first", file=sys.stderr)
        return 1
    work = tempfile.mkdtemp(prefix="sapling-shot-")
    try:
        x = xsession.XServer("1280x720x24")
        shutil.copy(os.path.join(root, "assets", "gopher.bmp"), work)
        program = xsession.Program([game], work, x.env)
        window = xsession.find_window(x, "Sample Game", program)
        # Walk it down and right, away from the window's edges.
        window.focus()
        window.xdotool("keydown", "d", "keydown", "s")
        time.sleep(walk)
        window.xdotool("keyup", "d", "keyup", "s")
        time.sleep(0.2)
        shot = window.shot().crop(640, 360)
        if shot.is_black():
            print("screenshot: the picture is all black", file=sys.stderr)
            return 1
        os.makedirs(os.path.dirname(out), exist_ok=True)
        if not shot.save_png(out):
            print("screenshot: could not write " + out, file=sys.stderr)
            return 1
        print("wrote " + out)
        if drawing_picture(build, x) != 0:
            return 1
        # The labels' picture, when the build draws text.
        if os.access(os.path.join(build, "tests", "label_gallery"), os.X_OK):
            if drawing_picture(build, x, "label_gallery", "labels.png") != 0:
                return 1
        return arena_picture(build)
    except (AssertionError, RuntimeError) as exc:
        print(f"screenshot: {exc}", file=sys.stderr)
        return 1
    finally:
        xsession.stop_all()
        shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    sys.exit(main())
