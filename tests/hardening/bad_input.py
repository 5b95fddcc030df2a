#!/usr/bin/env python3
"""The real game against one bad input: a broken or missing gopher.bmp, an
odd set-up of its standard streams, or no display at all. Each case has the
log line it must write and how it must end:

  * a bad bitmap: the loader's line, then "Hello world!"; the game keeps
    running without its sprite, takes Escape, Space and P, and ends with the
    quit line and status 1 when its window is closed. Its peak memory (VmHWM)
    must stay under MAX_PEAK_KIB, however much the file's header promises;
  * standard error closed (or all three standard streams), or standard error
    a pipe whose reader goes away: the game with the real bitmap keeps
    running and ends with status 1 when its window is closed;
  * no display: the window's failure line, then status 1 at once.

Either way: no crash, no hang, no sanitizer report, and no other log line.

Usage: bad_input.py --game PATH --close-tool PATH --asset gopher.bmp --case NAME
       bad_input.py --list
"""

from __future__ import annotations

import argparse
import ctypes
import os
import shutil
import struct
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import gamerun  # noqa: E402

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


def bmp_rle(width: int, height: int, bpp: int, colours: int) -> bytes:
    """A run-length coded BMP (RLE8 for 8 bits, RLE4 for 4) of the given size
    whose pixels are a single end-of-bitmap mark: a few bytes that SDL
    decodes to a whole zero-filled image."""
    compression = 1 if bpp == 8 else 2
    info = struct.pack("<IiiHHIIiiII", 40, width, height, 1, bpp, compression, 2, 2835, 2835,
                       colours, 0)
    palette = bytes(4 * colours)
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


# name -> (what goes where gopher.bmp should be, the loader's expected line)
def prepare(case: str, workdir: str, asset: str, env: dict) -> str:
    target = os.path.join(workdir, "gopher.bmp")
    if case == "missing":
        return "Failed to load bmp: could not open 'gopher.bmp': No such file or directory"
    if case == "empty":
        open(target, "wb").close()
        return "Failed to load bmp: 'gopher.bmp' is empty"
    if case == "not_bmp":
        with open(target, "wb") as f:
            f.write(b"GIF89a this is not a bitmap at all\n" * 8)
        return "Failed to load bmp: File is not a Windows BMP file"
    if case == "truncated_header":
        # The file header and the start of the info header, cut before the size fields.
        with open(asset, "rb") as f:
            data = f.read(16)
        with open(target, "wb") as f:
            f.write(data)
        return "Failed to load bmp: BMP file with bad dimensions (0x0)"
    if case == "truncated_pixels":
        with open(asset, "rb") as f:
            data = f.read()
        cut = 54 + (len(data) - 54) // 2
        with open(target, "wb") as f:
            f.write(data[:cut])
        return (f"Failed to load bmp: 'gopher.bmp' is truncated: its header promises {len(data)} "
                f"bytes, the file holds {cut}")
    if case == "directory":
        os.mkdir(target)
        return "Failed to load bmp: 'gopher.bmp' is a directory, not a regular file"
    if case == "fifo":
        # Opening a FIFO for reading waits for a writer, which never comes.
        os.mkfifo(target)
        return "Failed to load bmp: 'gopher.bmp' is a named pipe, not a regular file"
    if case == "char_device":
        # Reading /dev/zero never ends.
        os.symlink("/dev/zero", target)
        return "Failed to load bmp: 'gopher.bmp' is a character device, not a regular file"
    if case == "file_too_large":
        # Sparse: 66 MiB of nothing, past what the loader reads into memory.
        with open(target, "wb") as f:
            f.write(bmp(16, 16))
            f.truncate(66 << 20)
        return (f"Failed to load bmp: 'gopher.bmp' holds {66 << 20} bytes, more than the "
                f"{MAX_FILE_BYTES} a bitmap may have")
    if case == "oversized":
        max_w, max_h = max_texture_size(env)
        with open(target, "wb") as f:
            f.write(bmp(max_w + 1, 16))
        return f"Failed to create SDL texture: Texture dimensions are limited to {max_w}x{max_h}"
    if case == "huge_dimensions":
        # A 54-byte file promising 16384 x 16384 pixels of 32 bits: 1 GiB that
        # the file can't hold.
        with open(target, "wb") as f:
            f.write(bmp_header_only(16384, 16384))
        return ("Failed to load bmp: 'gopher.bmp' is truncated: its header promises "
                f"{54 + 16384 * 16384 * 4} bytes, the file holds 54")
    if case == "core_header_huge":
        # The old 12-byte header has 16-bit sizes, which still reach 12 GiB:
        # 26 bytes promising 16384 x 16384 pixels of 24 bits (768 MiB).
        with open(target, "wb") as f:
            f.write(struct.pack("<2sIHHI", b"BM", 26, 0, 0, 26)
                    + struct.pack("<IHHHH", 12, 16384, 16384, 1, 24))
        return PREFIX_ONLY + "Failed to load bmp: "
    if case == "rle_oversized":
        # Run-length coded, so its size says nothing about its pixels: 1 KiB
        # that decodes to 40000 x 40000 (1.5 GiB), past any texture limit.
        info = struct.pack("<IiiHHIIiiII", 40, 40000, 40000, 1, 8, 1, 2, 2835, 2835, 256, 0)
        palette = bytes(4 * 256)
        end_of_bitmap = b"\x00\x01"
        offset = 14 + len(info) + len(palette)
        with open(target, "wb") as f:
            f.write(struct.pack("<2sIHHI", b"BM", offset + 2, 0, 0, offset) + info + palette
                    + end_of_bitmap)
        return PREFIX_ONLY + "Failed to "
    if case.startswith("compression_"):
        # 54 bytes with a compression SDL doesn't decode, which it would read
        # as plain pixels after allocating all 16384 x 16384 x 32 bits.
        value = int(case[len("compression_"):])
        with open(target, "wb") as f:
            f.write(bmp_compression(value, 16384, 16384))
        return (f"Failed to load bmp: 'gopher.bmp' uses compression {value}, which SDL does "
                "not decode")
    if case in ("rle8_huge", "rle4_huge"):
        # Within the texture limit, so only the memory budget stops them: 56
        # (RLE8) and 120 (RLE4) bytes that SDL decodes to 16384 x 16384.
        with open(target, "wb") as f:
            f.write(bmp_rle(16384, 16384, 8, 0) if case == "rle8_huge"
                    else bmp_rle(16384, 16384, 4, 16))
        return ("Failed to load bmp: 'gopher.bmp' is 16384x16384, more than the "
                f"{MAX_DECODED_BYTES // 4} pixels ({MAX_DECODED_BYTES >> 20} MiB) an image "
                "may decode to")
    if case == "rle_at_budget":
        # The largest image a tiny file may still decode to: it loads (all
        # black), and the budget is what bounds the memory it costs.
        with open(target, "wb") as f:
            f.write(bmp_rle(4096, 4096, 8, 0))
        return LOADS
    if case == "largest_at_budget":
        # The costliest file the loader takes: 4096 x 4096 at 32 bits, 64 MiB
        # read into memory, then a surface and a texture as large.
        with open(target, "wb") as f:
            f.write(bmp(4096, 4096, 32))
        return LOADS
    raise SystemExit(f"unknown case: {case}")


# Marks an expected line of which only the beginning is fixed.
PREFIX_ONLY = "\0"
# Marks a bitmap that loads: no line from the loader.
LOADS = "\1"
# The loader's limits (sapling/sdl/bmp_check.hpp): the largest file it reads,
# and the most an image may decode to, at 4 bytes a pixel.
MAX_FILE_BYTES = 65 << 20
MAX_DECODED_BYTES = 64 << 20
# Peak resident memory (VmHWM) allowed for the game, whatever its bitmap: a
# normal run peaks near 110 MiB (300 MiB under ASan); the file read into
# memory, its surface, the converted copy and the texture add at most a few
# times the budget above.
MAX_PEAK_KIB = 512 * 1024

IMAGE_CASES = ["missing", "empty", "not_bmp", "truncated_header", "truncated_pixels", "directory",
               "fifo", "char_device", "file_too_large", "oversized", "huge_dimensions",
               "core_header_huge", "rle_oversized", "compression_4", "compression_5",
               "compression_6", "compression_7", "rle8_huge", "rle4_huge", "rle_at_budget",
               "largest_at_budget"]
# The game's standard streams, set up oddly; it gets the real bitmap.
STREAM_CASES = ["closed_stderr", "closed_stdio", "closed_pipe"]
# Past this the game is stopped at once, so no case can starve the machine.
WATCHDOG_KIB = 2 * 1024 * 1024
CASES = IMAGE_CASES + STREAM_CASES + ["no_display"]


def fail(message: str, game: gamerun.Game | None = None) -> None:
    text = "FAIL: " + message
    if game is not None:
        text += "\n--- game stderr ---\n" + game.stderr()
    raise AssertionError(text)


def check_clean(game: gamerun.Game) -> None:
    reports = gamerun.sanitizer_reports(game.stderr())
    if reports:
        fail("sanitizer report: " + reports[0], game)


def run_image_case(case: str, args) -> None:
    x = gamerun.XServer()
    workdir = tempfile.mkdtemp(prefix=f"bad-{case}-")
    game = None
    try:
        expected = prepare(case, workdir, args.asset, x.env)
        game = gamerun.Game(args.game, workdir, x.env)
        watchdog = gamerun.MemoryWatchdog(game, WATCHDOG_KIB)
        window = gamerun.find_window(x, game)
        if watchdog.fired:
            fail(f"the game's memory passed {WATCHDOG_KIB // 1024} MiB and it was stopped", game)
        if window is None:
            fail(f"no window appeared (status {game.wait(1)})", game)
        time.sleep(RUNNING_FOR)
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
        gamerun.focus(x, window)
        gamerun.keys(x, ["key", "--delay", "60", "Escape", "space", "w", "d", "Escape", "p", "p"])
        time.sleep(0.5)
        if not game.alive():
            fail(f"the game ended after the keys, status {game.proc.returncode}", game)
        gamerun.close_window(x, args.close_tool, window)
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
        want = [expected, "Hello world!", gamerun.QUIT_LINE]
        if expected == LOADS:
            want = want[1:]
        if got != want:
            fail(f"log lines {got}, expected {want}", game)
        said = "loaded" if expected == LOADS else f"'{expected}'"
        print(f"{case}: {said}; kept running (peak {peak} KiB); closed -> quit line, status 1")
    finally:
        if game is not None:
            game.stop()
        x.close()
        shutil.rmtree(workdir, ignore_errors=True)


def run_stream_case(case: str, args) -> None:
    x = gamerun.XServer()
    workdir = tempfile.mkdtemp(prefix=f"bad-{case}-")
    shutil.copy(args.asset, os.path.join(workdir, "gopher.bmp"))
    game = None
    try:
        streams = {"closed_stderr": "closed_stderr", "closed_stdio": "closed_all",
                   "closed_pipe": "pipe"}[case]
        game = gamerun.Game(args.game, workdir, x.env, streams=streams)
        window = gamerun.find_window(x, game)
        if window is None:
            fail(f"no window appeared (status {game.wait(1)})")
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
        gamerun.close_window(x, args.close_tool, window)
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
    env = gamerun.clean_env(None)
    # No X server and no way to find one: no XAUTHORITY, a display-less runtime dir.
    env.pop("XAUTHORITY", None)
    game = gamerun.Game(args.game, workdir, env)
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
        gamerun.stop_all()
    return 0


if __name__ == "__main__":
    sys.exit(main())
