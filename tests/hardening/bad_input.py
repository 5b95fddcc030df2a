#!/usr/bin/env python3
"""The real game against one bad input: a broken or missing gopher.bmp, an
odd set-up of its standard streams, or no display at all. Each case has the
log line it must write and how it must end:

  * a bad bitmap: the loader's line, stamped with the time now, then
    "Hello world!"; the game keeps running without its sprite (nothing is
    drawn), takes Escape, Space and P, and ends with the quit line (its last
    line, once) and status 1 when its window is closed. Its peak memory
    (VmHWM) must stay under MAX_PEAK_KIB, however much the file's header
    promises;
  * standard error closed (or all three standard streams), or standard error
    a pipe whose reader goes away: the game with the real bitmap keeps
    running and ends with status 1 when its window is closed;
  * no display: the window's failure line, then status 1 at once.

Either way: no crash, no hang, no sanitizer report, and no other log line.

The cases are one table (CASES below); CMake reads its names from --list and
registers one test per case.

Usage: bad_input.py --game PATH --close-tool PATH --asset gopher.bmp --case NAME
       bad_input.py --list
"""

from __future__ import annotations

import argparse
import datetime
import os
import random
import shutil
import struct
import subprocess
import sys
import tempfile
import threading
import time
import zlib
from typing import Callable

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
import xsession  # noqa: E402

TITLE = "Sample Game"
QUIT_LINE = "Renderer Update: Quit system not yet implemented!"
RUNNING_FOR = 2.0  # seconds the game must survive before it is driven and closed


def bmp(width: int, height: int, bpp: int = 24) -> bytes:
    """An uncompressed bottom-up BMP of the given size, all black."""
    row = ((width * bpp // 8) + 3) & ~3
    pixels = bytes(row * height)
    info = struct.pack("<IiiHHIIiiII", 40, width, height, 1, bpp, 0, len(pixels), 2835, 2835, 0, 0)
    header = struct.pack("<2sIHHI", b"BM", 14 + len(info) + len(pixels), 0, 0, 14 + len(info))
    return header + info + pixels


def bmp_header_only(width: int, height: int, bpp: int = 32) -> bytes:
    """A BMP header that promises width x height pixels, and no pixels."""
    info = struct.pack("<IiiHHIIiiII", 40, width, height, 1, bpp, 0, 0, 2835, 2835, 0, 0)
    header = struct.pack("<2sIHHI", b"BM", 14 + len(info), 0, 0, 14 + len(info))
    return header + info


def bmp_rle(width: int, height: int, bpp: int, colors: int) -> bytes:
    """A run-length coded BMP (RLE8 for 8 bits, RLE4 for 4) of the given size
    whose pixels are a single end-of-bitmap mark: a few bytes that SDL
    decodes to a whole zero-filled image."""
    compression = 1 if bpp == 8 else 2
    info = struct.pack("<IiiHHIIiiII", 40, width, height, 1, bpp, compression, 2, 2835, 2835,
                       colors, 0)
    palette = bytes(4 * colors)
    offset = 14 + len(info) + len(palette)
    return (struct.pack("<2sIHHI", b"BM", offset + 2, 0, 0, offset) + info + palette
            + b"\x00\x01")


def bmp_compression(compression: int, width: int, height: int, bpp: int = 32) -> bytes:
    """A header-only BMP with the given compression value."""
    info = struct.pack("<IiiHHIIiiII", 40, width, height, 1, bpp, compression, 0, 2835, 2835, 0,
                       0)
    return struct.pack("<2sIHHI", b"BM", 14 + len(info), 0, 0, 14 + len(info)) + info


def max_texture_size(env: dict) -> tuple[int, int]:
    """SDL_GetRendererInfo's limits for the renderer the game gets on this
    display, asked of SDL itself in a child process."""
    probe = r"""
import ctypes, sys
sdl = ctypes.CDLL("libSDL2-2.0.so.0")
sdl.SDL_CreateWindow.restype = ctypes.c_void_p
sdl.SDL_CreateWindow.argtypes = [ctypes.c_char_p] + [ctypes.c_int] * 4 + [ctypes.c_uint32]
sdl.SDL_CreateRenderer.restype = ctypes.c_void_p
sdl.SDL_CreateRenderer.argtypes = [ctypes.c_void_p, ctypes.c_int, ctypes.c_uint32]
class Info(ctypes.Structure):
    _fields_ = [("name", ctypes.c_char_p), ("flags", ctypes.c_uint32),
                ("num_texture_formats", ctypes.c_uint32), ("texture_formats", ctypes.c_uint32 * 16),
                ("max_texture_width", ctypes.c_int), ("max_texture_height", ctypes.c_int)]
sdl.SDL_GetRendererInfo.argtypes = [ctypes.c_void_p, ctypes.POINTER(Info)]
# The game's own flags: SDL_WINDOW_VULKAN, then an accelerated renderer.
w = sdl.SDL_CreateWindow(b"probe", 0x1FFF0000, 0x1FFF0000, 64, 64, 0x10000000)
r = sdl.SDL_CreateRenderer(w, -1, 2) if w else None
info = Info()
if not r or sdl.SDL_GetRendererInfo(r, ctypes.byref(info)) != 0:
    sys.exit(1)
print(info.max_texture_width, info.max_texture_height)
"""
    done = subprocess.run([sys.executable, "-c", probe], env=env, capture_output=True, timeout=60)
    if done.returncode != 0:
        raise AssertionError("could not ask SDL for the maximum texture size: "
                             + done.stderr.decode(errors="replace"))
    w, h = (int(v) for v in done.stdout.split())
    return w, h


# Marks an expected line of which only the beginning is fixed.
PREFIX_ONLY = "\0"
# Marks a bitmap that loads: no line from the loader.
LOADS = "\1"
# The loader's limits (sapling/image/bmp_check.hpp): the most a run-length
# coded image may decode to, at 4 bytes a pixel, and the largest file it
# reads: an uncompressed image of the largest texture at 4 bytes a pixel and
# 1 MiB of slack, never past 2^31 - 1 bytes.
MAX_DECODED_BYTES = 64 << 20


def max_file_bytes(env: dict) -> int:
    w, h = max_texture_size(env)
    if w <= 0 or h <= 0:
        w = h = 16384
    return min(w * h * 4 + (1 << 20), (1 << 31) - 1)
# Peak resident memory (VmHWM) allowed for the game, whatever its bitmap: a
# normal run peaks near 110 MiB (300 MiB under ASan); the file read into
# memory, its surface, the converted copy and the texture add at most a few
# times the budget above.
MAX_PEAK_KIB = 512 * 1024
# Past this the game is stopped at once, so no case can starve the machine.
WATCHDOG_KIB = 2 * 1024 * 1024


def write(target: str, data: bytes) -> None:
    with open(target, "wb") as f:
        f.write(data)


def promised(header: bytes) -> int:
    """The file size an uncompressed BMP's header promises: its pixel offset
    plus the padded rows."""
    offset = struct.unpack_from("<I", header, 10)[0]
    width, height, _, bpp = struct.unpack_from("<iiHH", header, 18)
    return offset + ((width * bpp // 8 + 3) & ~3) * abs(height)


def with_fields(data: bytes, offset: int, fmt: str, *values) -> bytes:
    out = bytearray(data)
    struct.pack_into(fmt, out, offset, *values)
    return bytes(out)


def case_missing(target, asset, env):
    return "Failed to load bmp: could not open 'gopher.bmp': No such file or directory"


def case_empty(target, asset, env):
    write(target, b"")
    return "Failed to load bmp: 'gopher.bmp' is empty"


def case_not_bmp(target, asset, env):
    write(target, b"GIF89a this is not a bitmap at all\n" * 8)
    return "Failed to load bmp: File is not a Windows BMP file"


def case_random_bytes(target, asset, env):
    write(target, random.Random(7).randbytes(4096))
    return "Failed to load bmp: File is not a Windows BMP file"


def case_truncated_header(target, asset, env):
    # The file header and the start of the info header, cut before the size fields.
    write(target, asset[:16])
    return "Failed to load bmp: BMP file with bad dimensions (0x0)"


def case_header_only(target, asset, env):
    # The real header, not one pixel after it.
    write(target, asset[:54])
    return (f"Failed to load bmp: 'gopher.bmp' is truncated: its header promises "
            f"{promised(asset)} bytes, the file holds 54")


def case_truncated_pixels(target, asset, env):
    cut = 54 + (len(asset) - 54) // 2
    write(target, asset[:cut])
    return (f"Failed to load bmp: 'gopher.bmp' is truncated: its header promises {len(asset)} "
            f"bytes, the file holds {cut}")


def case_unknown_depth(target, asset, env):
    # The real file with 13 bits per pixel.
    write(target, with_fields(asset, 28, "<H", 13))
    return "Failed to load bmp: Unknown pixel format"


def case_negative_width(target, asset, env):
    write(target, with_fields(asset, 18, "<i", -160))
    return "Failed to load bmp: BMP file with bad dimensions (-160x160)"


def case_absurd_size(target, asset, env):
    # The real header claiming 100000 x 100000 pixels: a size past 32 bits.
    header = with_fields(asset[:54], 18, "<ii", 100000, 100000)
    write(target, header)
    return (f"Failed to load bmp: 'gopher.bmp' is truncated: its header promises "
            f"{promised(header)} bytes, the file holds 54")


def case_directory(target, asset, env):
    os.mkdir(target)
    return "Failed to load bmp: 'gopher.bmp' is a directory, not a regular file"


def case_fifo(target, asset, env):
    # Opening a FIFO for reading waits for a writer, which never comes.
    os.mkfifo(target)
    return "Failed to load bmp: 'gopher.bmp' is a named pipe, not a regular file"


def case_char_device(target, asset, env):
    # Reading /dev/zero never ends.
    os.symlink("/dev/zero", target)
    return "Failed to load bmp: 'gopher.bmp' is a character device, not a regular file"


def case_file_too_large(target, asset, env):
    # Sparse: one byte past what the loader reads into memory, all nothing.
    cap = max_file_bytes(env)
    with open(target, "wb") as f:
        f.write(bmp(16, 16))
        f.truncate(cap + 1)
    return (f"Failed to load bmp: 'gopher.bmp' holds {cap + 1} bytes, more than the "
            f"{cap} a bitmap may have")


def header(info_size: int, width: int, height: int, bpp: int, compression: int = 0) -> bytes:
    """A file and info header of `info_size` bytes (12: the old core header)
    claiming width x height at bpp bits, with no pixels after it."""
    if info_size == 12:
        info = struct.pack("<IHHHH", 12, width, height, 1, bpp)
    else:
        info = struct.pack("<IiiHHIIiiII", info_size, width, height, 1, bpp, compression, 0,
                           2835, 2835, 0, 0)
        info += bytes(info_size - len(info))
    return struct.pack("<2sIHHI", b"BM", 14 + len(info), 0, 0, 14 + len(info)) + info


def case_header_cut(info_size: int, cut: int, width: int, height: int, compression: int = 0):
    def prepare(target, asset, env):
        # Cut inside the fields read before the surface is sized: read as
        # zeros, they would size a surface of gigabytes from a few bytes.
        write(target, header(info_size, width, height, 32, compression)[:cut])
        takes = 26 if info_size == 12 else (70 if info_size >= 56 else 54)
        return (f"Failed to load bmp: 'gopher.bmp' is truncated: its header takes {takes} "
                f"bytes, the file holds {cut}")
    return prepare


def case_oversized(target, asset, env):
    max_w, max_h = max_texture_size(env)
    write(target, bmp(max_w + 1, 16))
    return f"Failed to create SDL texture: Texture dimensions are limited to {max_w}x{max_h}"


def case_huge_dimensions(target, asset, env):
    # A 54-byte file promising 16384 x 16384 pixels of 32 bits: 1 GiB that
    # the file can't hold.
    write(target, bmp_header_only(16384, 16384))
    return ("Failed to load bmp: 'gopher.bmp' is truncated: its header promises "
            f"{54 + 16384 * 16384 * 4} bytes, the file holds 54")


def case_core_header_huge(target, asset, env):
    # The old 12-byte header has 16-bit sizes, which still reach 12 GiB:
    # 26 bytes promising 16384 x 16384 pixels of 24 bits (768 MiB).
    write(target, struct.pack("<2sIHHI", b"BM", 26, 0, 0, 26)
          + struct.pack("<IHHHH", 12, 16384, 16384, 1, 24))
    return PREFIX_ONLY + "Failed to load bmp: "


def case_rle_oversized(target, asset, env):
    # Run-length coded, so its size says nothing about its pixels: 1 KiB
    # that decodes to 40000 x 40000 (1.5 GiB), past any texture limit.
    write(target, bmp_rle(40000, 40000, 8, 256))
    return PREFIX_ONLY + "Failed to "


def case_compression(value):
    def prepare(target, asset, env):
        # 54 bytes with a compression SDL doesn't decode, which it would read
        # as plain pixels after allocating all 16384 x 16384 x 32 bits.
        write(target, bmp_compression(value, 16384, 16384))
        return (f"Failed to load bmp: 'gopher.bmp' uses compression {value}, which SDL does "
                "not decode")
    return prepare


def case_rle_huge(bpp):
    def prepare(target, asset, env):
        # Within the texture limit, so only the memory budget stops them: 56
        # (RLE8) and 120 (RLE4) bytes that SDL decodes to 16384 x 16384.
        write(target, bmp_rle(16384, 16384, 8, 0) if bpp == 8 else bmp_rle(16384, 16384, 4, 16))
        return ("Failed to load bmp: 'gopher.bmp' is 16384x16384, more than the "
                f"{MAX_DECODED_BYTES // 4} pixels ({MAX_DECODED_BYTES >> 20} MiB) a "
                "run-length coded image may decode to")
    return prepare


def case_rle_at_budget(target, asset, env):
    # The largest image a tiny file may still decode to: it loads (all
    # black), and the budget is what bounds the memory it costs.
    write(target, bmp_rle(4096, 4096, 8, 0))
    return LOADS


def case_large_uncompressed(width, height, bpp):
    def prepare(target, asset, env):
        # An honest uncompressed file holds every pixel it decodes to: it
        # loads, whatever its size, within the largest texture.
        write(target, bmp(width, height, bpp))
        return LOADS
    return prepare


# PNG and JPEG files, which load by their content whatever the name says.
def png_chunk(kind: bytes, data: bytes) -> bytes:
    return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data))


def png(width: int, height: int, color_type: int = 6, depth: int = 8, interlace: int = 0,
        data: bytes | None = None, extra: list[bytes] | None = None) -> bytes:
    """A PNG whose image data is `data`, or else zlib's best packing of
    all-zero rows, as many as the (Adam7) layout has."""
    channels = {0: 1, 2: 3, 3: 1, 4: 2, 6: 4}[color_type]
    if data is None:
        passes = ([(0, 0, 8, 8), (4, 0, 8, 8), (0, 4, 4, 8), (2, 0, 4, 4), (0, 2, 2, 4),
                   (1, 0, 2, 2), (0, 1, 1, 2)] if interlace else [(0, 0, 1, 1)])
        size = 0
        for x0, y0, dx, dy in passes:
            pw = (width - x0 + dx - 1) // dx if width > x0 else 0
            ph = (height - y0 + dy - 1) // dy if height > y0 else 0
            if pw and ph:
                size += ph * (1 + (pw * channels * depth + 7) // 8)
        data = zlib.compress(bytes(size), 9)
    ihdr = struct.pack(">IIBBBBB", width, height, depth, color_type, 0, 0, interlace)
    return (b"\x89PNG\r\n\x1a\n" + png_chunk(b"IHDR", ihdr) + b"".join(extra or [])
            + png_chunk(b"IDAT", data) + png_chunk(b"IEND", b""))


def jpeg(png_bytes: bytes, *options: str) -> bytes:
    """`png_bytes` made into a JPEG by ImageMagick's convert."""
    with tempfile.TemporaryDirectory() as tmp:
        src, dst = os.path.join(tmp, "in.png"), os.path.join(tmp, "out.jpg")
        write(src, png_bytes)
        subprocess.run(["convert", src, *options, dst], check=True, timeout=120)
        with open(dst, "rb") as f:
            return f.read()


def noise_png(width: int, height: int) -> bytes:
    """RGB noise, so a JPEG made from it is large."""
    rows = b"".join(b"\0" + random.Random(y).randbytes(width * 3) for y in range(height))
    return png(width, height, color_type=2, data=zlib.compress(rows, 1))


def jpeg_skeleton(width: int, height: int, sof: int = 0xC0, data: int = 64) -> bytes:
    """A JPEG's markers around a frame header claiming width x height, with
    `data` bytes of meaningless image data and no tables."""
    sof_seg = struct.pack(">BHHB", 8, height, width, 3) + bytes([1, 0x11, 0, 2, 0x11, 0, 3, 0x11, 0])
    sos_seg = bytes([3, 1, 0, 2, 0, 3, 0, 0, 63, 0])
    return (b"\xff\xd8" + bytes([0xFF, sof]) + struct.pack(">H", 2 + len(sof_seg)) + sof_seg
            + b"\xff\xda" + struct.pack(">H", 2 + len(sos_seg)) + sos_seg
            + bytes(0x21 + i % 200 for i in range(data)) + b"\xff\xd9")


IMAGE_LINE = "Failed to load image: 'gopher.bmp' "


def case_png(make, expected):
    def prepare(target, asset, env):
        write(target, make())
        return expected
    return prepare


def case_png_huge_claim(target, asset, env):
    # 100 bytes claiming 65535 x 65535 x 4 (16 GiB): refused from its header.
    data = png(65535, 65535, data=bytes(43))
    assert len(data) == 100, len(data)
    write(target, data)
    max_w, max_h = max_texture_size(env)
    return (f"{IMAGE_LINE}is 65535x65535, larger than the renderer's largest texture "
            f"({max_w}x{max_h})")


def case_png_cut(where):
    def prepare(target, asset, env):
        whole = png(64, 64, data=zlib.compress(random.Random(3).randbytes(64 * 257), 9))
        iend = whole.rfind(b"IEND") - 4
        cut = {"in_idat": iend - 30, "before_iend": iend}[where]
        write(target, whole[:cut])
        what = "inside its IDAT chunk at byte 33" if where == "in_idat" else "before its IEND chunk"
        return f"{IMAGE_LINE}is truncated: it ends {what}"
    return prepare


def case_jpeg_cut(target, asset, env):
    whole = jpeg(noise_png(64, 64))
    write(target, whole[:len(whole) // 2])
    return f"{IMAGE_LINE}is truncated: it ends before its end-of-image marker"


# What goes where gopher.bmp should be: case name -> a function that puts it
# there (given the path, the real asset's bytes and the game's environment)
# and returns the loader's expected line.
IMAGE_CASES: dict[str, Callable[[str, bytes, dict], str]] = {
    "missing": case_missing,
    "empty": case_empty,
    "not_bmp": case_not_bmp,
    "random_bytes": case_random_bytes,
    "truncated_header": case_truncated_header,
    "header_only": case_header_only,
    "truncated_pixels": case_truncated_pixels,
    "unknown_depth": case_unknown_depth,
    "negative_width": case_negative_width,
    "absurd_size": case_absurd_size,
    "directory": case_directory,
    "fifo": case_fifo,
    "char_device": case_char_device,
    "file_too_large": case_file_too_large,
    "oversized": case_oversized,
    "huge_dimensions": case_huge_dimensions,
    "core_header_huge": case_core_header_huge,
    "rle_oversized": case_rle_oversized,
    **{f"compression_{v}": case_compression(v) for v in (4, 5, 6, 7)},
    "rle8_huge": case_rle_huge(8),
    "rle4_huge": case_rle_huge(4),
    "rle_at_budget": case_rle_at_budget,
    "large_4096x4096x32": case_large_uncompressed(4096, 4096, 32),
    "large_5000x3400x24": case_large_uncompressed(5000, 3400, 24),
    "core_cut_25": case_header_cut(12, 25, 16384, 16384),
    "core_cut_25_65535": case_header_cut(12, 25, 65535, 65535),
    "info_cut_29": case_header_cut(40, 29, 16384, 16384),
    "info_cut_30": case_header_cut(40, 30, 16384, 16384),
    "info_cut_33": case_header_cut(40, 33, 16384, 16384),
    "v5_cut_31": case_header_cut(124, 31, 16384, 16384, 3),
    # PNG: refused from the header, the chunks or the image data before the
    # decoder allocates; every kind the decoder takes loads.
    "png_huge_claim": case_png_huge_claim,
    "png_over_budget": case_png(lambda: png(8192, 8192),
                                f"{IMAGE_LINE}is 8192x8192, more than the "
                                f"{MAX_DECODED_BYTES // 4} pixels ({MAX_DECODED_BYTES >> 20} MiB) "
                                "an image may decode to"),
    "png_zero_size": case_png(lambda: png(0, 16), f"{IMAGE_LINE}has a zero size (0x16)"),
    "png_inflate_lie": case_png(lambda: png(4096, 4096, data=bytes(16)),
                                f"{IMAGE_LINE}is truncated: its 4096x4096 pixels need 67112960 "
                                "bytes once inflated, more than its 16 bytes of image data can "
                                "hold"),
    "png_rows_missing": case_png(lambda: png(4096, 4096, data=zlib.compress(bytes(16385 * 4000), 1)),
                                 f"{IMAGE_LINE}is truncated: its image data inflates to "
                                 f"{16385 * 4000} bytes, its pixels need {16385 * 4096}"),
    "png_broken_stream": case_png(lambda: png(64, 64, data=b"\x78\x01\x07" + bytes(40)),
                                  f"{IMAGE_LINE}is damaged: its image data does not inflate "
                                  "(invalid block type)"),
    "png_cut_in_idat": case_png_cut("in_idat"),
    "png_cut_before_iend": case_png_cut("before_iend"),
    "png_at_budget": case_png(lambda: png(4096, 4096), LOADS),
    "png_interlaced_at_budget": case_png(lambda: png(4096, 4096, interlace=1), LOADS),
    "png_palette_transparency": case_png(
        lambda: png(64, 64, color_type=3, depth=4,
                    extra=[png_chunk(b"PLTE", bytes(range(48))), png_chunk(b"tRNS", bytes([0, 128]))]),
        LOADS),
    "png_16_bit": case_png(lambda: png(64, 64, depth=16), LOADS),
    "png_grey_alpha": case_png(lambda: png(64, 64, color_type=4), LOADS),
    # JPEG: the same, from its frame header and markers.
    "jpeg_huge_claim": case_png(lambda: jpeg_skeleton(65535, 65535),
                                PREFIX_ONLY + f"{IMAGE_LINE}is 65535x65535, "),
    "jpeg_block_lie": case_png(lambda: jpeg_skeleton(4096, 4096),
                               f"{IMAGE_LINE}is truncated: its 4096x4096 pixels need at least "
                               "98304 bytes of image data, it holds 64"),
    "jpeg_progressive_lie": case_png(lambda: jpeg_skeleton(4096, 4096, sof=0xC2),
                                     PREFIX_ONLY + "Failed to load image: "),
    "jpeg_cut": case_jpeg_cut,
    "jpeg_cmyk": case_png(lambda: jpeg(noise_png(64, 64), "-colorspace", "CMYK"), LOADS),
    "jpeg_progressive_at_budget": case_png(
        lambda: jpeg(noise_png(4096, 4096), "-interlace", "Plane", "-quality", "95"), LOADS),
}
# The game's file is named gopher.bmp, and a .bmp name is a bitmap whatever it
# holds: each PNG and JPEG above is refused by the bitmap loader in its one
# line, and no image decoder runs (the line each maker returns is what the
# loader says of the same bytes under a .png or .jpg name, as the texture
# tests load them).
NOT_A_BMP = "Failed to load bmp: File is not a Windows BMP file"


def as_named_bmp(prepare):
    def wrapped(target, asset, env):
        prepare(target, asset, env)
        return NOT_A_BMP
    return wrapped


IMAGE_CASES.update({name: as_named_bmp(prepare) for name, prepare in IMAGE_CASES.items()
                    if name.startswith(("png_", "jpeg_"))})
# Nothing but the game's own lines may reach stderr.
QUIET_CASES = {name for name in IMAGE_CASES if name.startswith(("png_", "jpeg_"))}
# The game's standard streams, set up oddly; it gets the real bitmap.
STREAM_CASES = {"closed_stderr": "closed_stderr", "closed_stdio": "closed_all",
                "closed_pipe": "pipe"}
CASES = [*IMAGE_CASES, *STREAM_CASES, "no_display"]


def game_env(display):
    env = xsession.clean_env(display)
    # In an address-sanitized build a failed huge allocation must return
    # null, as plain malloc does and as SDL expects, instead of aborting.
    asan = env.get("ASAN_OPTIONS", "")
    if "allocator_may_return_null" not in asan:
        env["ASAN_OPTIONS"] = (asan + ":" if asan else "") + "allocator_may_return_null=1"
    return env


class MemoryWatchdog:
    """Kills the game the moment its resident memory passes `limit_kib`."""

    def __init__(self, game: xsession.Program, limit_kib: int, every: float = 0.05):
        self.fired = False
        self._game = game
        self._limit = limit_kib
        self._every = every
        self._done = threading.Event()
        self._thread = threading.Thread(target=self._watch, daemon=True)
        self._thread.start()

    def _watch(self) -> None:
        while not self._done.is_set() and self._game.alive():
            rss = self._game.rss_kib()
            if rss is not None and rss > self._limit:
                self.fired = True
                self._game.proc.kill()
                return
            self._done.wait(self._every)

    def stop(self) -> None:
        self._done.set()
        self._thread.join()


def fail(message: str, game: xsession.Program | None = None) -> None:
    text = "FAIL: " + message
    if game is not None:
        text += "\n--- game stderr ---\n" + game.stderr()
    raise AssertionError(text)


def check_clean(game: xsession.Program) -> None:
    reports = xsession.sanitizer_reports(game.stderr())
    if reports:
        fail("sanitizer report: " + reports[0], game)


def check_stamped_now(game: xsession.Program, line: xsession.LogLine) -> None:
    """Its stamp is local time, between the game's start and now."""
    now = datetime.datetime.now()
    second = datetime.timedelta(seconds=1)
    if line.stamp is None or not game.started - second <= line.stamp <= now + second:
        fail(f"{line.raw!r} is not stamped with the time now ({game.started} .. {now})", game)


def start_game(args, workdir: str, env: dict, streams: str = "file") -> xsession.Program:
    return xsession.Program([args.game], workdir, env, streams=streams)


def run_image_case(case: str, args) -> None:
    x = xsession.XServer()
    workdir = tempfile.mkdtemp(prefix=f"bad-{case}-")
    game = None
    env = game_env(x.display)
    try:
        with open(args.asset, "rb") as f:
            asset = f.read()
        expected = IMAGE_CASES[case](os.path.join(workdir, "gopher.bmp"), asset, env)
        game = start_game(args, workdir, env)
        watchdog = MemoryWatchdog(game, WATCHDOG_KIB)
        try:
            window = xsession.find_window(x, TITLE, game)
        except AssertionError as exc:
            if watchdog.fired:
                fail(f"the game's memory passed {WATCHDOG_KIB // 1024} MiB and it was stopped",
                     game)
            fail(str(exc))
        # A bitmap that failed leaves nothing to draw, whatever the time: four
        # looks at least, over the time it must keep running.
        began = time.monotonic()
        looks = 0
        while looks < 4 or time.monotonic() - began < RUNNING_FOR:
            if not game.alive():
                break
            if expected != LOADS and not window.shot().is_black():
                fail("something was drawn", game)
            looks += 1
            time.sleep(0.25)
        watchdog.stop()
        if watchdog.fired:
            fail(f"the game's memory passed {WATCHDOG_KIB // 1024} MiB and it was stopped", game)
        if not game.alive():
            fail(f"the game ended by itself with status {game.proc.returncode}", game)
        peak = game.peak_rss_kib()
        if peak is None:
            fail("could not read the game's peak memory (VmHWM)", game)
        if peak > MAX_PEAK_KIB:
            size = os.lstat(os.path.join(workdir, "gopher.bmp")).st_size
            fail(f"a {size}-byte bitmap made the game's memory peak at {peak // 1024} MiB "
                 f"(allowed {MAX_PEAK_KIB // 1024} MiB): what its header promises is "
                 "allocated before the loader refuses it", game)
        # The sprite-less scene still takes every key of the game.
        window.focus(pointer=True)
        window.xdotool("key", "--delay", "60", "Escape", "space", "w", "d", "Escape", "p", "p")
        time.sleep(0.5)
        if not game.alive():
            fail(f"the game ended after the keys, status {game.proc.returncode}", game)
        window.close(args.close_tool)
        status = game.wait(30)
        if status is None:
            fail("the game did not end within 30 s of its window being closed", game)
        if status != 1:
            fail(f"exit status {status}, expected 1", game)
        check_clean(game)
        got = game.messages()
        if expected.startswith(PREFIX_ONLY):
            prefix = expected[len(PREFIX_ONLY):]
            if got[:1] and got[0].startswith(prefix) and len(got[0]) > len(prefix):
                expected = got[0]
        want = [expected, "Hello world!", QUIT_LINE]
        if expected == LOADS:
            want = want[1:]
        if got != want:
            fail(f"log lines {got}, expected {want}", game)
        if case in QUIET_CASES:
            stray = [line.raw for line in game.lines() if line.message is None and line.raw.strip()]
            if stray:
                fail(f"lines on stderr that are no log lines: {stray}", game)
        lines = [line for line in game.lines() if line.message is not None]
        check_stamped_now(game, lines[0])
        check_stamped_now(game, lines[-1])
        said = "loaded" if expected == LOADS else f"'{expected}'"
        print(f"{case}: {said}; kept running (peak {peak} KiB); "
              "closed -> quit line, status 1")
    finally:
        if game is not None:
            game.stop()
        x.close()
        shutil.rmtree(workdir, ignore_errors=True)


def run_stream_case(case: str, args) -> None:
    x = xsession.XServer()
    workdir = tempfile.mkdtemp(prefix=f"bad-{case}-")
    shutil.copy(args.asset, os.path.join(workdir, "gopher.bmp"))
    game = None
    try:
        streams = STREAM_CASES[case]
        game = start_game(args, workdir, game_env(x.display), streams=streams)
        try:
            window = xsession.find_window(x, TITLE, game)
        except AssertionError as exc:
            fail(str(exc))
        head = b""
        if streams == "pipe":
            # Like `sample_game 2>&1 | head -c 10`: the reader takes ten bytes
            # and goes, so the quit line is written into a pipe nobody reads.
            head = game.read_pipe(10, timeout=30)
            game.close_pipe()
            if len(head) != 10 or not head[:4].isdigit():
                fail(f"the first ten bytes on the pipe are {head!r}, not a log line's stamp")
        time.sleep(RUNNING_FOR)
        if not game.alive():
            fail(f"the game ended by itself with status {game.proc.returncode}")
        window.close(args.close_tool)
        status = game.wait(30)
        if status is None:
            fail("the game did not end within 30 s of its window being closed (hung)")
        if status != 1:
            fail(f"exit status {status}, expected 1")
        print(f"{case}: kept running; closed -> status 1" + (f" (read {head!r})" if head else ""))
    finally:
        if game is not None:
            game.stop()
        x.close()
        shutil.rmtree(workdir, ignore_errors=True)


def run_no_display(args) -> None:
    workdir = tempfile.mkdtemp(prefix="bad-no-display-")
    shutil.copy(args.asset, os.path.join(workdir, "gopher.bmp"))
    env = game_env(None)
    # No X server and no way to find one: no XAUTHORITY, a display-less runtime dir.
    env.pop("XAUTHORITY", None)
    game = start_game(args, workdir, env)
    try:
        status = game.wait(30)
        if status is None:
            fail("the game is still running 30 s after starting without a display", game)
        if status != 1:
            fail(f"exit status {status}, expected 1", game)
        check_clean(game)
        got = game.messages()
        if len(got) != 1 or not got[0].startswith("Failed to create SDL window: ") \
                or len(got[0]) == len("Failed to create SDL window: "):
            fail(f"log lines {got}, expected one 'Failed to create SDL window: <reason>'", game)
        print(f"no_display: '{got[0]}'; status 1")
    finally:
        game.stop()
        shutil.rmtree(workdir, ignore_errors=True)


def main() -> int:
    parser = argparse.ArgumentParser(description=__doc__,
                                     formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--game")
    parser.add_argument("--close-tool")
    parser.add_argument("--asset", help="the real gopher.bmp, for the cases cut from it")
    parser.add_argument("--case", choices=CASES)
    parser.add_argument("--list", action="store_true")
    args = parser.parse_args()
    if args.list:
        print("\n".join(CASES))
        return 0
    if not (args.game and args.case and args.asset) or \
            (args.case != "no_display" and not args.close_tool):
        parser.error("--game, --asset and --case are needed (and --close-tool for the bitmaps)")
    args.game = os.path.abspath(args.game)
    args.asset = os.path.abspath(args.asset)
    if args.close_tool:
        args.close_tool = os.path.abspath(args.close_tool)
    try:
        if args.case == "no_display":
            run_no_display(args)
        elif args.case in STREAM_CASES:
            run_stream_case(args.case, args)
        else:
            run_image_case(args.case, args)
    except AssertionError as exc:
        print(exc, file=sys.stderr)
        return 1
    finally:
        xsession.stop_all()
    return 0


if __name__ == "__main__":
    sys.exit(main())
