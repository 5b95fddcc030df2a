#!/usr/bin/env python3
"""Draws the hello example's sprite, a little rocket pointing right, into player.bmp.

Standard library only. Usage: make_player.py [output.bmp]  (default: player.bmp next to this script)
A 24-bit BMP on black; flat colors and no smoothing, so every pixel is one of the colors below.
The output is deterministic: re-running it leaves the file byte-for-byte unchanged.
"""
import os
import struct
import sys

SIZE = 96
BLACK = (0, 0, 0)
HULL = (90, 170, 230)
NOSE = (240, 240, 250)
WINDOW = (255, 210, 60)
FIN = (230, 80, 80)
FLAME = (255, 150, 40)


def color_at(x, y):
    """The color of the pixel center (x, y), in pixels, y growing downwards."""
    u, v = (x + 0.5) / SIZE, (y + 0.5) / SIZE  # 0..1
    dy = v - 0.5
    # Window: a round porthole on the hull, a little ahead of the middle.
    if (u - 0.56) ** 2 + dy ** 2 < 0.075 ** 2:
        return WINDOW
    # Nose cone: a triangle from the end of the hull to the tip at the right.
    if 0.70 <= u <= 0.94 and abs(dy) < 0.16 * (0.94 - u) / 0.24:
        return NOSE
    # Hull: a long rounded body.
    if 0.22 <= u < 0.70 and abs(dy) < 0.16:
        return HULL
    # Fins: two swept triangles at the back, above and below the hull.
    if 0.18 <= u <= 0.42 and 0.16 <= abs(dy) < 0.16 + 0.22 * (0.42 - u) / 0.24:
        return FIN
    # Flame: a short cone behind the hull.
    if 0.06 <= u < 0.22 and abs(dy) < 0.10 * (u - 0.06) / 0.16:
        return FLAME
    return BLACK


def bmp(pixels):
    row = (SIZE * 3 + 3) // 4 * 4
    body = bytearray()
    for y in reversed(range(SIZE)):  # BMP rows run bottom-up
        line = bytearray()
        for x in range(SIZE):
            r, g, b = pixels[y][x]
            line += bytes((b, g, r))
        body += line + bytes(row - len(line))
    header = struct.pack("<2sIHHI", b"BM", 54 + len(body), 0, 0, 54)
    info = struct.pack("<IiiHHIIiiII", 40, SIZE, SIZE, 1, 24, 0, len(body), 2835, 2835, 0, 0)
    return header + info + bytes(body)


def main():
    out = sys.argv[1] if len(sys.argv) > 1 else os.path.join(os.path.dirname(__file__), "player.bmp")
    pixels = [[color_at(x, y) for x in range(SIZE)] for y in range(SIZE)]
    with open(out, "wb") as f:
        f.write(bmp(pixels))


if __name__ == "__main__":
    main()
