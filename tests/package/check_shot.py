#!/usr/bin/env python3
"""Checks a picture of an example's window (a binary PPM from ImageMagick's
`import -depth 8`).

  check_shot.py orbit SHOT         the camera centres the planet, zoomed about
                                   1x, with the sun, the moon and the rings in view
  check_shot.py hello SHOT BITMAP  the bitmap is drawn, turned, at the top left
"""

import struct
import sys

# The colours the orbit example draws its textures in.
PLANET = (60, 130, 255)
SUN = (255, 200, 40)
MOON = (200, 200, 200)
RING_DOT = (90, 90, 110)


def fail(message):
    print("FAIL: " + message, file=sys.stderr)
    sys.exit(1)


def read_ppm(path):
    with open(path, "rb") as f:
        data = f.read()
    fields = []
    pos = 0
    while len(fields) < 4:
        while data[pos : pos + 1].isspace():
            pos += 1
        if data[pos : pos + 1] == b"#":
            pos = data.index(b"\n", pos) + 1
            continue
        end = pos
        while not data[end : end + 1].isspace():
            end += 1
        fields.append(data[pos:end])
        pos = end
    pos += 1  # the one whitespace byte before the pixels
    magic, width, height, maxval = fields[0], int(fields[1]), int(fields[2]), int(fields[3])
    if magic != b"P6" or maxval != 255:
        fail(f"{path}: not an 8-bit binary PPM ({magic!r}, max {maxval})")
    pixels = data[pos : pos + width * height * 3]
    if len(pixels) != width * height * 3:
        fail(f"{path}: truncated")
    return width, height, pixels


class Shot:
    def __init__(self, path):
        self.width, self.height, self.pixels = read_ppm(path)

    def at(self, x, y):
        i = (y * self.width + x) * 3
        return tuple(self.pixels[i : i + 3])

    def where(self, color, tolerance=6):
        for y in range(self.height):
            row = y * self.width * 3
            for x in range(self.width):
                i = row + x * 3
                if all(abs(self.pixels[i + c] - color[c]) <= tolerance for c in range(3)):
                    yield x, y

    def count(self, color, tolerance=6):
        return sum(1 for _ in self.where(color, tolerance))


def near(a, b, tolerance=6):
    return all(abs(x - y) <= tolerance for x, y in zip(a, b))


def check_orbit(shot_path):
    shot = Shot(shot_path)
    if (shot.width, shot.height) != (960, 540):
        fail(f"orbit's window is {shot.width}x{shot.height}, not 960x540")
    cx, cy = shot.width // 2, shot.height // 2
    # The camera follows the planet: its middle sits at the window's centre.
    for dy in range(-3, 4):
        for dx in range(-3, 4):
            if not near(shot.at(cx + dx, cy + dy), PLANET):
                fail(f"no planet at the window's centre: {shot.at(cx + dx, cy + dy)} at "
                     f"({cx + dx}, {cy + dy})")
    # The planet is 32 world units wide; the zoom breathes between 0.75 and 1.25.
    left = cx
    while left > 0 and near(shot.at(left - 1, cy), PLANET):
        left -= 1
    right = cx
    while right < shot.width - 1 and near(shot.at(right + 1, cy), PLANET):
        right += 1
    across = right - left + 1
    if not 20 <= across <= 42:
        fail(f"the planet is {across} px across, not 32 zoomed by 0.75 to 1.25")
    for name, color, least in (("sun", SUN, 300), ("moon", MOON, 40), ("ring dot", RING_DOT, 20)):
        n = shot.count(color)
        if n < least:
            fail(f"only {n} {name} pixels in view (expected at least {least})")
    print(f"orbit ok: planet centred, {across} px across")


def read_bmp_colors(path):
    with open(path, "rb") as f:
        data = f.read()
    offset = struct.unpack_from("<I", data, 10)[0]
    width, height, _, bits = struct.unpack_from("<iiHH", data, 18)
    if bits != 24:
        fail(f"{path}: expected a 24-bit BMP, got {bits} bits")
    row = (width * 3 + 3) // 4 * 4
    colors = set()
    lit = 0
    for y in range(abs(height)):
        for x in range(width):
            b, g, r = data[offset + y * row + x * 3 : offset + y * row + x * 3 + 3]
            if (r, g, b) != (0, 0, 0):
                colors.add((r, g, b))
                lit += 1
    return width, abs(height), colors, lit


def check_hello(shot_path, bitmap_path):
    shot = Shot(shot_path)
    if (shot.width, shot.height) != (800, 600):
        fail(f"hello's window is {shot.width}x{shot.height}, not 800x600")
    width, height, colors, lit = read_bmp_colors(bitmap_path)
    # The sprite sits at (0, 0) and turns about its centre, so every pixel of
    # it stays within half its diagonal of that centre.
    reach = (width * width + height * height) ** 0.5 / 2 + 2
    mx, my = width / 2, height / 2
    drawn = 0
    for y in range(min(shot.height, int(my + reach) + 1)):
        for x in range(min(shot.width, int(mx + reach) + 1)):
            if shot.at(x, y) in colors:
                drawn += 1
    stray = 0
    for y in range(shot.height):
        for x in range(shot.width):
            p = shot.at(x, y)
            if p != (0, 0, 0) and ((x - mx) ** 2 + (y - my) ** 2) ** 0.5 > reach:
                stray += 1
    if drawn < lit // 2:
        fail(f"only {drawn} of the bitmap's {lit} coloured pixels are on screen")
    if stray:
        fail(f"{stray} pixels drawn away from the sprite")
    print(f"hello ok: {drawn} of {lit} bitmap pixels on screen")


def main(argv):
    if len(argv) == 3 and argv[1] == "orbit":
        check_orbit(argv[2])
    elif len(argv) == 4 and argv[1] == "hello":
        check_hello(argv[2], argv[3])
    else:
        print(__doc__, file=sys.stderr)
        sys.exit(2)


if __name__ == "__main__":
    main(sys.argv)
