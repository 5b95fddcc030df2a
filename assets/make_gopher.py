#!/usr/bin/env python3
"""Draws the sample game's sprite, a round little burrowing critter, into gopher.bmp.

Standard library only. Usage: make_gopher.py [output.bmp]  (default: gopher.bmp next to this script)
The output is deterministic, so re-running it leaves the file byte-for-byte unchanged.
"""
import os
import struct
import sys

SIZE = 160          # the sprite is SIZE x SIZE pixels
SAMPLES = 4         # supersampling per axis, for smooth edges between the parts
OUTLINE = 0.014     # outline thickness, as a fraction of the image size

# The nose color is unique in the picture: tests find it to tell how the sprite is rotated.
NOSE = (255, 64, 64)
INK = (40, 30, 60)  # outline: dark, but never black, so the critter stays distinct from the background
FUR = (196, 134, 82)
FUR_LIGHT = (238, 205, 160)
PAW = (242, 176, 140)
EAR_INSIDE = (236, 150, 160)
CHEEK = (240, 160, 150)
WHITE = (255, 255, 255)
PUPIL = (52, 40, 74)

# Parts in painting order, back to front: (shape, center x, center y, half width, half height, color, outlined).
# Coordinates are fractions of the image; y grows downwards. The face looks a little to the right,
# which keeps the picture asymmetric and puts the nose clearly right of center.
PARTS = [
    ("ellipse", 0.36, 0.885, 0.10, 0.055, PAW, True),        # feet
    ("ellipse", 0.63, 0.885, 0.10, 0.055, PAW, True),
    ("ellipse", 0.29, 0.20, 0.075, 0.075, FUR, True),        # ears
    ("ellipse", 0.69, 0.19, 0.075, 0.075, FUR, True),
    ("ellipse", 0.29, 0.20, 0.040, 0.040, EAR_INSIDE, False),
    ("ellipse", 0.69, 0.19, 0.040, 0.040, EAR_INSIDE, False),
    ("ellipse", 0.50, 0.55, 0.36, 0.37, FUR, True),          # body
    ("ellipse", 0.50, 0.70, 0.23, 0.19, FUR_LIGHT, False),   # belly
    ("ellipse", 0.33, 0.52, 0.055, 0.035, CHEEK, False),     # cheek blush
    ("ellipse", 0.40, 0.36, 0.085, 0.090, WHITE, True),      # eyes
    ("ellipse", 0.60, 0.35, 0.085, 0.090, WHITE, True),
    ("ellipse", 0.42, 0.37, 0.048, 0.055, PUPIL, False),
    ("ellipse", 0.62, 0.36, 0.048, 0.055, PUPIL, False),
    ("ellipse", 0.405, 0.345, 0.018, 0.018, WHITE, False),   # eye highlights
    ("ellipse", 0.605, 0.335, 0.018, 0.018, WHITE, False),
    ("ellipse", 0.44, 0.39, 0.008, 0.008, WHITE, False),
    ("ellipse", 0.64, 0.38, 0.008, 0.008, WHITE, False),
    ("rect", 0.628, 0.600, 0.024, 0.042, WHITE, True),       # front teeth, under the muzzle
    ("rect", 0.682, 0.600, 0.024, 0.042, WHITE, True),
    ("ellipse", 0.66, 0.50, 0.13, 0.085, FUR_LIGHT, True),   # muzzle
    ("ellipse", 0.72, 0.45, 0.058, 0.052, NOSE, True),       # nose
    ("ellipse", 0.33, 0.72, 0.070, 0.050, PAW, True),        # front paws held over the belly
    ("ellipse", 0.67, 0.73, 0.070, 0.050, PAW, True),
]


def inside(shape, cx, cy, rx, ry, x, y):
    dx, dy = (x - cx) / rx, (y - cy) / ry
    if shape == "rect":
        return abs(dx) <= 1 and abs(dy) <= 1
    return dx * dx + dy * dy <= 1


def layers():
    """Expands every outlined part into a slightly larger ink shape drawn just behind it."""
    for shape, cx, cy, rx, ry, color, outlined in PARTS:
        if outlined:
            yield shape, cx, cy, rx + OUTLINE, ry + OUTLINE, INK
        yield shape, cx, cy, rx, ry, color


def color_at(stack, x, y):
    for shape, cx, cy, rx, ry, color in stack:
        if inside(shape, cx, cy, rx, ry, x, y):
            return color
    return None


def render():
    stack = list(layers())[::-1]  # front-most first, so the first hit wins
    pixels = []
    for py in range(SIZE):
        row = []
        for px in range(SIZE):
            hits = []
            for sy in range(SAMPLES):
                for sx in range(SAMPLES):
                    c = color_at(stack, (px + (sx + 0.5) / SAMPLES) / SIZE, (py + (sy + 0.5) / SAMPLES) / SIZE)
                    if c is not None:
                        hits.append(c)
            # The silhouette is cut hard against the background instead of fading into it:
            # no dim, nearly black pixels around the critter, and the background stays exactly black.
            if len(hits) * 2 < SAMPLES * SAMPLES:
                row.append((0, 0, 0))
            else:
                row.append(tuple(round(sum(c[i] for c in hits) / len(hits)) for i in range(3)))
        pixels.append(row)
    return pixels


def write_bmp(path, pixels):
    height, width = len(pixels), len(pixels[0])
    stride = (width * 3 + 3) & ~3  # each row is padded to a multiple of 4 bytes
    data = bytearray()
    for row in reversed(pixels):  # BMP rows go bottom-up, pixels as BGR
        for r, g, b in row:
            data += bytes((b, g, r))
        data += bytes(stride - width * 3)
    header = struct.pack("<2sIHHI", b"BM", 54 + len(data), 0, 0, 54)
    info = struct.pack("<IiiHHIIiiII", 40, width, height, 1, 24, 0, len(data), 2835, 2835, 0, 0)
    with open(path, "wb") as f:
        f.write(header + info + data)


def main():
    out = sys.argv[1] if len(sys.argv) > 1 else os.path.join(os.path.dirname(os.path.abspath(__file__)), "gopher.bmp")
    pixels = render()
    nose = [(x, y) for y, row in enumerate(pixels) for x, c in enumerate(row) if c == NOSE]
    xs, ys = [x for x, _ in nose], [y for _, y in nose]
    print(f"wrote {out}: {SIZE}x{SIZE}, nose color at x {min(xs)}..{max(xs)}, y {min(ys)}..{max(ys)}")
    write_bmp(out, pixels)


if __name__ == "__main__":
    main()
