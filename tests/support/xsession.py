"""The one driver of X sessions for the tests, the benchmarks and the scripts:
private X servers, the programs run on them, their windows, keys, closes and
screenshots. Standard library only; needs Xvfb, xdotool, xwininfo and
ImageMagick's `import`.

Every child is started through spawn, remembered, and ended by its own PID
(also when the driver is interrupted or killed), so a failing check never
leaves an Xvfb or a game behind.

As a program it runs a command under a private X server:

    xsession.py run [-s WxHxD] -- COMMAND...
"""

from __future__ import annotations

import argparse
import atexit
import ctypes
import datetime
import os
import re
import select
import signal
import subprocess
import sys
import tempfile
import time
from dataclasses import dataclass
from typing import Optional

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import images  # noqa: E402

SANITIZER_MARKERS = (
    "AddressSanitizer",
    "LeakSanitizer",
    "UndefinedBehaviorSanitizer",
    "ThreadSanitizer",
    "MemorySanitizer",
    "runtime error:",
    "Sanitizer CHECK failed",
)
# How long any wait on the X server, a program or the clock may take before
# it counts as a failure: one value for every test, long enough for a loaded
# two-core machine under valgrind. A wait ends as soon as its condition holds,
# so a long patience costs nothing when all is well. SAPLING_TEST_PATIENCE
# (seconds) changes it, for the C++ tests too (tests/support/patience.hpp).
PATIENCE = float(os.environ.get("SAPLING_TEST_PATIENCE") or 60)
LOG_LINE = re.compile(r"^(\d{4}/\d{2}/\d{2} \d{2}:\d{2}:\d{2}) (.*)$")

# --------------------------------------------------------------------------
# Child processes

_children: list[subprocess.Popen] = []


def _die_with_parent() -> None:
    # If the driver itself is killed (e.g. by a CTest timeout), the kernel
    # ends its children too.
    try:
        libc = ctypes.CDLL(None, use_errno=True)
        PR_SET_PDEATHSIG = 1
        libc.prctl(PR_SET_PDEATHSIG, signal.SIGKILL, 0, 0, 0)
    except (OSError, AttributeError):
        pass


def spawn(argv: list[str], **kwargs) -> subprocess.Popen:
    proc = subprocess.Popen(argv, preexec_fn=_die_with_parent, **kwargs)
    _children.append(proc)
    return proc


def stop(proc: subprocess.Popen, grace: float = 3.0) -> None:
    if proc.poll() is None:
        proc.terminate()
        try:
            proc.wait(timeout=grace)
        except subprocess.TimeoutExpired:
            proc.kill()
            proc.wait(timeout=grace)
    if proc in _children:
        _children.remove(proc)


def stop_all() -> None:
    # Newest first: the game goes before the X server it draws on.
    for proc in reversed(list(_children)):
        try:
            stop(proc)
        except Exception:  # noqa: BLE001 - clean-up must go on
            pass


atexit.register(stop_all)


def _on_signal(signum, _frame):
    stop_all()
    sys.exit(128 + signum)


signal.signal(signal.SIGTERM, _on_signal)
signal.signal(signal.SIGHUP, _on_signal)


def clean_env(display: Optional[str]) -> dict:
    """The caller's environment with the display chosen here and nothing else
    that could steer SDL's choice of video driver."""
    env = dict(os.environ)
    for name in ("DISPLAY", "WAYLAND_DISPLAY", "SDL_VIDEODRIVER"):
        env.pop(name, None)
    if display is not None:
        env["DISPLAY"] = display
    return env


def sanitizer_reports(text: str) -> list[str]:
    return [line for line in text.splitlines() if any(m in line for m in SANITIZER_MARKERS)]


# --------------------------------------------------------------------------
# The X server


class XServer:
    """An Xvfb on a display number it picks itself (-displayfd), reported only
    once it accepts connections: servers run side by side and never collide
    on a display, and nothing starts before its display is there."""

    def __init__(self, screen: str = "1600x900x24", timeout: float = 60.0):
        self.log = tempfile.TemporaryFile()
        rfd, wfd = os.pipe()
        try:
            self.proc = spawn(
                # -noreset: otherwise every short-lived client (each xdotool
                # call) that leaves the server without clients resets it, and
                # a game connecting just then loses its connection.
                ["Xvfb", "-displayfd", str(wfd), "-screen", "0", screen, "-nolisten", "tcp",
                 "-noreset"],
                stdin=subprocess.DEVNULL,
                stdout=self.log,
                stderr=self.log,
                pass_fds=(wfd,),
            )
        finally:
            os.close(wfd)
        try:
            self.display = ":" + self._read_display(rfd, timeout)
        finally:
            os.close(rfd)
        self.env = clean_env(self.display)

    def _read_display(self, rfd: int, timeout: float) -> str:
        deadline = time.monotonic() + timeout
        data = b""
        while not data.endswith(b"\n"):
            left = deadline - time.monotonic()
            if left <= 0 or self.proc.poll() is not None:
                raise RuntimeError("Xvfb did not start: " + self.server_log())
            ready, _, _ = select.select([rfd], [], [], left)
            if ready:
                chunk = os.read(rfd, 64)
                if not chunk:
                    raise RuntimeError("Xvfb closed its display pipe: " + self.server_log())
                data += chunk
        return data.decode().strip()

    def server_log(self) -> str:
        self.log.seek(0)
        return self.log.read().decode(errors="replace")

    def run(self, argv: list[str], timeout: float = PATIENCE) -> subprocess.CompletedProcess:
        """Runs an X client against this server."""
        return subprocess.run(argv, env=self.env, capture_output=True, timeout=timeout)

    def check(self, argv: list[str], timeout: float = PATIENCE) -> str:
        """Runs an X client that must succeed in time; returns its output."""
        try:
            done = self.run(argv, timeout=timeout)
        except subprocess.TimeoutExpired as exc:
            raise AssertionError(f"{argv[0]} took longer than {timeout}s: {argv}") from exc
        if done.returncode != 0:
            raise AssertionError(
                f"{argv} failed with status {done.returncode}: {done.stderr.decode(errors='replace')}"
            )
        return done.stdout.decode(errors="replace")

    def close(self) -> None:
        stop(self.proc)
        self.log.close()


# --------------------------------------------------------------------------
# A program on it, with its standard error in a file


@dataclass
class LogLine:
    raw: str
    stamp: Optional[datetime.datetime]  # None when the line is not a log line
    message: Optional[str]


class Program:
    """`argv` run in `workdir`, standard error in `workdir`/`stderr_name`.

    `streams` sets up its standard streams otherwise: "closed_stderr" starts
    it with descriptor 2 closed, "closed_all" with 0, 1 and 2 closed, and
    "pipe" with standard output and error on a pipe read through read_pipe
    (stderr() is then empty). `stdout` names a file in `workdir` for its
    standard output (none by default)."""

    def __init__(self, argv: list[str], workdir: str, env: dict, streams: str = "file",
                 stderr_name: str = "stderr.txt", stdout: Optional[str] = None):
        self.workdir = workdir
        self.stderr_path = os.path.join(workdir, stderr_name)
        self._stderr = open(self.stderr_path, "w+b")
        self._stdout = open(os.path.join(workdir, stdout), "wb") if stdout else None
        self._pipe: Optional[int] = None
        # Log stamps have whole seconds; anything from this second on is "now".
        self.started = datetime.datetime.now().replace(microsecond=0)
        out = self._stdout or subprocess.DEVNULL
        err = self._stderr
        write_end = None
        if streams in ("closed_stderr", "closed_all"):
            # The shell closes them and replaces itself with the program,
            # which keeps its PID.
            closing = "2>&-" if streams == "closed_stderr" else "<&- >&- 2>&-"
            argv = ["/bin/sh", "-c", f'exec "$0" "$@" {closing}', *argv]
        elif streams == "pipe":
            self._pipe, write_end = os.pipe()
            out = err = write_end
        elif streams != "file":
            raise ValueError(f"unknown streams: {streams}")
        try:
            self.proc = spawn(argv, cwd=workdir, env=env, stdin=subprocess.DEVNULL,
                              stdout=out, stderr=err)
        finally:
            if write_end is not None:
                os.close(write_end)
        self.pid = self.proc.pid

    def alive(self) -> bool:
        return self.proc.poll() is None

    def wait(self, timeout: float) -> Optional[int]:
        """The exit status, or None if it is still running after `timeout`."""
        try:
            return self.proc.wait(timeout=timeout)
        except subprocess.TimeoutExpired:
            return None

    def stderr(self) -> str:
        self._stderr.flush()
        with open(self.stderr_path, "rb") as f:
            return f.read().decode(errors="replace")

    def lines(self) -> list[LogLine]:
        out = []
        for raw in self.stderr().splitlines():
            m = LOG_LINE.match(raw)
            stamp = None
            if m:
                try:
                    stamp = datetime.datetime.strptime(m.group(1), "%Y/%m/%d %H:%M:%S")
                except ValueError:
                    stamp = None
            out.append(LogLine(raw, stamp, m.group(2) if (m and stamp) else None))
        return out

    def messages(self) -> list[str]:
        """The messages of its log lines, in order (other stderr text left out)."""
        return [line.message for line in self.lines() if line.message is not None]

    def read_pipe(self, count: int, timeout: float) -> bytes:
        """Up to `count` bytes from the pipe, as soon as they come."""
        assert self._pipe is not None
        data = b""
        deadline = time.monotonic() + timeout
        while len(data) < count:
            # The time left is read once: read twice, the second reading can
            # fall past the deadline on a loaded machine and select refuses it.
            left = deadline - time.monotonic()
            if left <= 0:
                break
            ready, _, _ = select.select([self._pipe], [], [], left)
            if not ready:
                break
            chunk = os.read(self._pipe, count - len(data))
            if not chunk:
                break
            data += chunk
        return data

    def close_pipe(self) -> None:
        """Closes the reading end: every later write of the program fails."""
        if self._pipe is not None:
            os.close(self._pipe)
            self._pipe = None

    def _status_kib(self, field: str) -> Optional[int]:
        try:
            with open(f"/proc/{self.pid}/status") as f:
                for line in f:
                    if line.startswith(field + ":"):
                        return int(line.split()[1])
        except OSError:
            return None
        return None

    def rss_kib(self) -> Optional[int]:
        """Resident memory now (VmRSS)."""
        return self._status_kib("VmRSS")

    def peak_rss_kib(self) -> Optional[int]:
        """The highest resident memory so far (VmHWM)."""
        return self._status_kib("VmHWM")

    def stop(self) -> None:
        stop(self.proc)
        self._stderr.close()
        if self._stdout:
            self._stdout.close()
        self.close_pipe()


# --------------------------------------------------------------------------
# Its window


class Window:
    def __init__(self, x: XServer, wid: str):
        self.x = x
        self.id = wid
        self.last_shot: Optional[images.Shot] = None
        self._size: Optional[tuple[int, int]] = None

    def xdotool(self, *args: str, timeout: float = PATIENCE) -> str:
        """One xdotool command (or chain, e.g. "keydown", "w", "sleep", "0.05",
        "keyup", "w"), which must succeed."""
        return self.x.check(["xdotool", *args], timeout=timeout)

    def name(self) -> str:
        return self.xdotool("getwindowname", self.id).rstrip("\n")

    def geometry(self) -> tuple[int, int]:
        info = self.x.check(["xwininfo", "-id", self.id])
        width = int(re.search(r"^\s*Width:\s*(\d+)", info, re.M).group(1))
        height = int(re.search(r"^\s*Height:\s*(\d+)", info, re.M).group(1))
        return width, height

    def focus(self, pointer: bool = False) -> None:
        """No window manager here: gives the window the keyboard focus by hand
        (and with `pointer`, puts the pointer over it)."""
        self.xdotool("windowfocus", "--sync", self.id)
        if pointer:
            self.xdotool("mousemove", "--window", self.id, "20", "20")

    def has_focus(self) -> bool:
        done = self.x.run(["xdotool", "getwindowfocus"])
        return done.returncode == 0 and done.stdout.decode().strip() == self.id

    def key_down(self, key: str) -> None:
        self.xdotool("keydown", key)

    def key_up(self, key: str) -> None:
        self.xdotool("keyup", key)

    def tap(self, key: str, hold: float = 0.3, frames: int = 3, limit: float = 3.0) -> None:
        """Presses `key` for at least `hold` seconds and until the window has
        shown `frames` new pictures since it went down (up to `limit` seconds
        when the picture stands still): a key that goes down and up within one
        pump is never seen at all, and a loaded machine may be slow to pump."""
        self.key_down(key)
        try:
            began = time.monotonic()
            prev = self.shot().rgb
            changes = 0
            while True:
                held = time.monotonic() - began
                if held >= limit or (changes >= frames and held >= hold):
                    break
                cur = self.shot().rgb
                if cur != prev:
                    changes += 1
                    prev = cur
        finally:
            self.key_up(key)

    def shot(self) -> images.Shot:
        """The window's picture now."""
        if self._size is None:
            self._size = self.geometry()
        width, height = self._size
        try:
            data = subprocess.run(
                ["import", "-silent", "-window", self.id, "-depth", "8", "rgb:-"],
                env=self.x.env, capture_output=True, timeout=PATIENCE,
            )
        except subprocess.TimeoutExpired as exc:
            raise AssertionError(f"import took longer than {PATIENCE:.0f} s") from exc
        if data.returncode != 0:
            raise AssertionError("import failed: " + data.stderr.decode(errors="replace"))
        if len(data.stdout) != width * height * 3:
            raise AssertionError(f"screenshot has {len(data.stdout)} bytes, not {width}x{height}x3")
        self.last_shot = images.Shot(width, height, data.stdout)
        return self.last_shot

    def close(self, close_tool: str) -> None:
        """Asks the window to close, as a window manager's close button does."""
        self.x.check([close_tool, self.id])


def find_window(x: XServer, title: str, program: Program, timeout: float = PATIENCE,
                polls: int = 5, hold: float = 0.5) -> Window:
    """The program's one visible window, by its exact title.

    SDL may replace the window it first made while it sets up the renderer,
    so an id counts once it has been the only one for `polls` looks in a row
    and at least `hold` seconds. Polled rather than `search --sync`, so a
    program that dies early fails at once, with its stderr."""
    deadline = time.monotonic() + timeout
    seen: list[str] = []
    steady = 0
    since = time.monotonic()
    while True:
        done = x.run(["xdotool", "search", "--onlyvisible", "--name", f"^{re.escape(title)}$"])
        ids = done.stdout.decode().split()
        now = time.monotonic()
        if ids != seen:
            seen, steady, since = ids, 0, now
        elif len(ids) == 1:
            steady += 1
            if steady >= polls and now - since >= hold:
                return Window(x, ids[0])
        if not program.alive():
            raise AssertionError(
                f"{title}: ended (status {program.proc.returncode}) before its window showed;"
                " stderr:\n" + program.stderr())
        if now > deadline:
            raise AssertionError(f"no steady '{title}' window after {timeout:.0f}s "
                                 f"(last seen {ids}); stderr:\n" + program.stderr())
        time.sleep(0.1)


# --------------------------------------------------------------------------
# As a program


def _run(argv: list[str]) -> int:
    parser = argparse.ArgumentParser(prog="xsession.py run",
                                     description="Runs COMMAND with DISPLAY set to a private Xvfb.")
    parser.add_argument("-s", dest="screen", default="1920x1080x24", help="WxHxD")
    parser.add_argument("command", nargs=argparse.REMAINDER)
    args = parser.parse_args(argv)
    command = args.command[1:] if args.command[:1] == ["--"] else args.command
    if not command:
        parser.error("no command")
    try:
        x = XServer(args.screen)
    except RuntimeError as exc:
        print(f"xsession: {exc}", file=sys.stderr)
        return 1
    signal.signal(signal.SIGINT, _on_signal)
    child = spawn(command, env=x.env)
    status = child.wait()
    _children.remove(child)
    x.close()
    # A command ended by a signal: the shell's way of saying so.
    return status if status >= 0 else 128 - status


if __name__ == "__main__":
    if sys.argv[1:2] == ["run"]:
        sys.exit(_run(sys.argv[2:]))
    print(__doc__, file=sys.stderr)
    sys.exit(2)
