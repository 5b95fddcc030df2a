"""Child processes and private X servers for the Python test harnesses.

Every child is started through spawn, remembered, and ended by its own PID
(also when the harness is interrupted or killed), so a failing check never
leaves an Xvfb or a game behind. Standard library only; needs Xvfb.
"""

from __future__ import annotations

import atexit
import ctypes
import os
import select
import signal
import subprocess
import sys
import tempfile
import time
from typing import Optional

_children: list[subprocess.Popen] = []


def _die_with_parent() -> None:
    # If the harness itself is killed (e.g. by a CTest timeout), the kernel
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


class XServer:
    """An Xvfb on a display number it picks itself (-displayfd), so checks
    can run side by side and never collide on a display."""

    def __init__(self, screen: str = "1600x900x24", timeout: float = 20.0):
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

    def run(self, argv: list[str], timeout: float = 20.0) -> subprocess.CompletedProcess:
        """Runs an X client against this server."""
        return subprocess.run(argv, env=self.env, capture_output=True, timeout=timeout)

    def close(self) -> None:
        stop(self.proc)
        self.log.close()
