"""What is in a picture of a window, and in the bitmaps the programs draw:
screenshots as RGB bytes, the sprite in them (pixels, centroid, bounding box,
nose), colors, black frames, turns. Standard library only.
"""

from __future__ import annotations

import math
import struct
import subprocess
from dataclasses import dataclass
from typing import Iterator, Optional

# The sample gopher's nose: the one color that tells which way it faces.
NOSE = (255, 64, 64)


@dataclass
class Shot:
    width: int
    height: int
    rgb: bytes

    def pixel(self, x: int, y: int) -> tuple[int, int, int]:
        i = (y * self.width + x) * 3
        return self.rgb[i], self.rgb[i + 1], self.rgb[i + 2]

    def is_black(self) -> bool:
        return not any(self.rgb)

    def where(self, color: tuple[int, int, int], tolerance: int = 6) -> Iterator[tuple[int, int]]:
        """Every pixel within `tolerance` of `color` in each channel."""
        for y in range(self.height):
            row = y * self.width * 3
            for x in range(self.width):
                i = row + x * 3
                if all(abs(self.rgb[i + c] - color[c]) <= tolerance for c in range(3)):
                    yield x, y

    def count(self, color: tuple[int, int, int], tolerance: int = 6) -> int:
        return sum(1 for _ in self.where(color, tolerance))

    def crop(self, width: int, height: int) -> "Shot":
        """The top-left `width` x `height` of it."""
        rows = [self.rgb[y * self.width * 3 : (y * self.width + width) * 3] for y in range(height)]
        return Shot(width, height, b"".join(rows))

    def save_png(self, path: str) -> bool:
        done = subprocess.run(
            ["convert", "-size", f"{self.width}x{self.height}", "-depth", "8", "rgb:-",
             "-strip", path],
            input=self.rgb, check=False, capture_output=True,
        )
        return done.returncode == 0

    def save_ppm(self, path: str) -> None:
        with open(path, "wb") as f:
            f.write(b"P6\n%d %d\n255\n" % (self.width, self.height) + self.rgb)


def read_ppm(path: str) -> Shot:
    """A binary 8-bit PPM, as ImageMagick's `import -depth 8` writes it."""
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
        raise ValueError(f"{path}: not an 8-bit binary PPM ({magic!r}, max {maxval})")
    pixels = data[pos : pos + width * height * 3]
    if len(pixels) != width * height * 3:
        raise ValueError(f"{path}: truncated")
    return Shot(width, height, pixels)


def near(a, b, tolerance: float = 6) -> bool:
    return all(abs(x - y) <= tolerance for x, y in zip(a, b))


@dataclass
class Sprite:
    """Every non-black pixel of a shot, summarised."""

    count: int
    centroid: tuple[float, float]
    bbox: tuple[int, int, int, int]  # x0, y0, x1, y1 inclusive
    nose: Optional[tuple[float, float]]  # centroid of the NOSE-colored pixels
    nose_count: int
    points: list[tuple[int, int]]

    @property
    def width(self) -> int:
        return self.bbox[2] - self.bbox[0] + 1


def find_sprite(shot: Shot) -> Optional[Sprite]:
    """None when the shot is all black."""
    row_bytes = shot.width * 3
    zero_row = bytes(row_bytes)
    nose_bytes = bytes(NOSE)
    count = 0
    sx = sy = 0
    x0 = y0 = 1 << 30
    x1 = y1 = -1
    nose_pts: list[tuple[int, int]] = []
    points: list[tuple[int, int]] = []
    rgb = shot.rgb
    for y in range(shot.height):
        start = y * row_bytes
        row = rgb[start : start + row_bytes]
        if row == zero_row:
            continue
        first = (row_bytes - len(row.lstrip(b"\0"))) // 3
        last = (len(row.rstrip(b"\0")) - 1) // 3
        for x in range(first, last + 1):
            i = x * 3
            r, g, b = row[i], row[i + 1], row[i + 2]
            if r or g or b:
                count += 1
                sx += x
                sy += y
                points.append((x, y))
                if row[i : i + 3] == nose_bytes:
                    nose_pts.append((x, y))
        x0 = min(x0, first)
        x1 = max(x1, last)
        y0 = min(y0, y)
        y1 = max(y1, y)
    if count == 0:
        return None
    nose = None
    if nose_pts:
        nose = (
            sum(p[0] for p in nose_pts) / len(nose_pts),
            sum(p[1] for p in nose_pts) / len(nose_pts),
        )
    return Sprite(count, (sx / count, sy / count), (x0, y0, x1, y1), nose, len(nose_pts), points)


# --------------------------------------------------------------------------
# The bitmap a program is given, read here so the checks follow the real image.


@dataclass
class Bitmap:
    width: int
    height: int
    # Non-black pixel count, their centroid and the nose centroid, in texture
    # pixels; None where the file's pixel format is not one read here.
    count: Optional[int]
    centroid: Optional[tuple[float, float]]
    nose: Optional[tuple[float, float]]
    # Every non-black color in it (24 and 32 bits only).
    colors: set

    @property
    def pivot(self) -> tuple[float, float]:
        # The renderer turns textures about (w/2, h/2) in whole pixels.
        return float(self.width // 2), float(self.height // 2)

    @property
    def reach(self) -> float:
        """How far from the pivot any texel can land, whatever the angle."""
        px, py = self.pivot
        return math.hypot(max(px, self.width - px), max(py, self.height - py))


def read_bitmap(data: bytes) -> Bitmap:
    if len(data) < 54 or data[:2] != b"BM":
        raise ValueError("not a BMP file")
    offset = struct.unpack_from("<I", data, 10)[0]
    width, height = struct.unpack_from("<ii", data, 18)
    bpp, compression = struct.unpack_from("<H", data, 28)[0], struct.unpack_from("<I", data, 30)[0]
    rows = abs(height)
    if bpp not in (24, 32) or compression not in (0, 3):
        return Bitmap(width, rows, None, None, None, set())
    step = bpp // 8
    stride = (width * step + 3) & ~3
    count = sx = sy = 0
    nose_pts = []
    colors = set()
    for y in range(rows):
        src = offset + ((rows - 1 - y) if height > 0 else y) * stride
        for x in range(width):
            b, g, r = data[src + x * step : src + x * step + 3]
            if r or g or b:
                count += 1
                sx += x
                sy += y
                colors.add((r, g, b))
            if (r, g, b) == NOSE:
                nose_pts.append((x, y))
    centroid = (sx / count, sy / count) if count else None
    nose = None
    if nose_pts:
        nose = (
            sum(p[0] for p in nose_pts) / len(nose_pts),
            sum(p[1] for p in nose_pts) / len(nose_pts),
        )
    return Bitmap(width, rows, count, centroid, nose, colors)


# --------------------------------------------------------------------------
# Turns


def wrap_degrees(a: float) -> float:
    return (a + 180.0) % 360.0 - 180.0


def nose_angle(sprite: Sprite, pivot: tuple[float, float]) -> Optional[float]:
    """Screen angle of the nose about the pivot, in degrees; y points down,
    so a clockwise turn on screen makes it grow."""
    if sprite.nose is None or sprite.nose_count < 4:
        return None
    dx, dy = sprite.nose[0] - pivot[0], sprite.nose[1] - pivot[1]
    if math.hypot(dx, dy) < 4:
        return None  # too near the pivot to carry a direction
    return math.degrees(math.atan2(dy, dx))


def matched_turn(a: Shot, b: Shot, pivot: tuple[float, float], span: int = 60) -> Optional[float]:
    """Fallback for an image without a nose: the angle that best maps the
    sprite in `a` onto the one in `b` (both drawn about `pivot`), found by
    trying whole degrees and counting pixels whose colors agree."""
    sa = find_sprite(a)
    if sa is None or sa.count < 50:
        return None
    pts = sa.points[:: max(1, len(sa.points) // 2000)]
    colors = [a.pixel(x, y) for x, y in pts]
    px, py = pivot
    scores = {}
    for deg in range(-span, span + 1):
        c, s = math.cos(math.radians(deg)), math.sin(math.radians(deg))
        hits = 0
        for (x, y), col in zip(pts, colors):
            dx, dy = x - px, y - py
            rx, ry = int(round(px + dx * c - dy * s)), int(round(py + dx * s + dy * c))
            if 0 <= rx < b.width and 0 <= ry < b.height and b.pixel(rx, ry) == col:
                hits += 1
        scores[deg] = hits / len(pts)
    best = max(scores, key=scores.get)
    # A shape that looks the same at every angle gives no answer.
    if scores[best] < 0.5 or scores[best] - min(scores.values()) < 0.2:
        return None
    return float(best)
