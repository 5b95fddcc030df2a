#!/usr/bin/env python3
"""Checks a picture of an example's window (a binary PPM from ImageMagick's
`import -depth 8`).

  check_shot.py orbit SHOT         the camera centers the planet, zoomed about
                                   1x, with the sun, the moon and the rings in view
  check_shot.py hello SHOT BITMAP  the bitmap is drawn, turned, at the top left
"""

import os
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
import images  # noqa: E402
from images import near  # noqa: E402

# The colors the orbit example draws its textures in.
PLANET = (60, 130, 255)
SUN = (255, 200, 40)
MOON = (200, 200, 200)
RING_DOT = (90, 90, 110)


def fail(message):
    raise AssertionError(message)


def check_orbit(shot: images.Shot) -> str:
    if (shot.width, shot.height) != (960, 540):
        fail(f"orbit's window is {shot.width}x{shot.height}, not 960x540")
    cx, cy = shot.width // 2, shot.height // 2
    # The camera follows the planet: its middle sits at the window's center.
    for dy in range(-3, 4):
        for dx in range(-3, 4):
            if not near(shot.pixel(cx + dx, cy + dy), PLANET):
                fail(f"no planet at the window's center: {shot.pixel(cx + dx, cy + dy)} at "
                     f"({cx + dx}, {cy + dy})")
    # The planet is 32 world units wide; the zoom breathes between 0.75 and 1.25.
    left = cx
    while left > 0 and near(shot.pixel(left - 1, cy), PLANET):
        left -= 1
    right = cx
    while right < shot.width - 1 and near(shot.pixel(right + 1, cy), PLANET):
        right += 1
    across = right - left + 1
    if not 20 <= across <= 42:
        fail(f"the planet is {across} px across, not 32 zoomed by 0.75 to 1.25")
    for name, color, least in (("sun", SUN, 300), ("moon", MOON, 40), ("ring dot", RING_DOT, 20)):
        n = shot.count(color)
        if n < least:
            fail(f"only {n} {name} pixels in view (expected at least {least})")
    return f"orbit ok: planet centered, {across} px across"


def check_hello(shot: images.Shot, bitmap_path: str) -> str:
    if (shot.width, shot.height) != (800, 600):
        fail(f"hello's window is {shot.width}x{shot.height}, not 800x600")
    with open(bitmap_path, "rb") as f:
        bitmap = images.read_bitmap(f.read())
    if bitmap.count is None:
        fail(f"{bitmap_path}: not a 24- or 32-bit uncompressed BMP")
    width, height, colors, lit = bitmap.width, bitmap.height, bitmap.colors, bitmap.count
    # The sprite sits at (0, 0) and turns about its center, so every pixel of
    # it stays within half its diagonal of that center.
    reach = (width * width + height * height) ** 0.5 / 2 + 2
    mx, my = width / 2, height / 2
    drawn = 0
    for y in range(min(shot.height, int(my + reach) + 1)):
        for x in range(min(shot.width, int(mx + reach) + 1)):
            if shot.pixel(x, y) in colors:
                drawn += 1
    stray = 0
    for y in range(shot.height):
        for x in range(shot.width):
            p = shot.pixel(x, y)
            if p != (0, 0, 0) and ((x - mx) ** 2 + (y - my) ** 2) ** 0.5 > reach:
                stray += 1
    if drawn < lit // 2:
        fail(f"only {drawn} of the bitmap's {lit} colored pixels are on screen")
    if stray:
        fail(f"{stray} pixels drawn away from the sprite")
    return f"hello ok: {drawn} of {lit} bitmap pixels on screen"


def check(kind: str, shot: images.Shot, bitmap: str | None = None) -> str:
    """What the picture shows, or an AssertionError saying what is wrong."""
    return check_orbit(shot) if kind == "orbit" else check_hello(shot, bitmap)


def main(argv):
    if not (len(argv) == 3 and argv[1] == "orbit" or len(argv) == 4 and argv[1] == "hello"):
        print(__doc__, file=sys.stderr)
        sys.exit(2)
    try:
        print(check(argv[1], images.read_ppm(argv[2]), *argv[3:]))
    except AssertionError as exc:
        print(f"FAIL: {exc}", file=sys.stderr)
        sys.exit(1)


if __name__ == "__main__":
    main(sys.argv)
