#!/usr/bin/env python3
"""CPU use of idle programs, side by side: each runs in its own virtual X
server with SDL's software renderer, and after a settling second its CPU
time (user + system, from /proc/PID/stat) is read over the same window of
SECONDS. Prints one figure line per program:

  percent cpu_<name> <percent of one core> target report

  cpu_use.py SECONDS BITMAP NAME=PROGRAM [NAME=PROGRAM ...]

Each program starts in a scratch directory holding BITMAP as gopher.bmp and
player.bmp.
"""

import os
import shutil
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tests", "support"))
import xsession  # noqa: E402

TICKS = os.sysconf("SC_CLK_TCK")


def cpu_seconds(pid: int) -> float:
    with open(f"/proc/{pid}/stat") as f:
        fields = f.read().rsplit(")", 1)[1].split()
    # utime and stime are fields 14 and 15; fields[0] here is field 3.
    return (int(fields[11]) + int(fields[12])) / TICKS


def main(argv):
    if len(argv) < 4:
        print(__doc__, file=sys.stderr)
        sys.exit(2)
    seconds = float(argv[1])
    bitmap = argv[2]
    runs = []
    for arg in argv[3:]:
        name, program = arg.split("=", 1)
        x = xsession.XServer(screen="1920x1080x24")
        work = tempfile.mkdtemp(prefix="sapling-cpu-")
        for copy in ("gopher.bmp", "player.bmp"):
            shutil.copy(bitmap, os.path.join(work, copy))
        env = dict(x.env, SDL_RENDER_DRIVER="software")
        proc = xsession.spawn([os.path.abspath(program)], cwd=work, env=env,
                              stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                              stderr=subprocess.DEVNULL)
        runs.append((name, x, work, proc))
    time.sleep(1.5)
    for name, _, _, proc in runs:
        if proc.poll() is not None:
            print(f"{name} ended with status {proc.returncode}", file=sys.stderr)
            sys.exit(1)
    before = [cpu_seconds(proc.pid) for _, _, _, proc in runs]
    t0 = time.monotonic()
    time.sleep(seconds)
    after = [cpu_seconds(proc.pid) for _, _, _, proc in runs]
    wall = time.monotonic() - t0
    for (name, x, work, proc), b, a in zip(runs, before, after):
        print(f"percent cpu_{name} {100 * (a - b) / wall:.1f} target report")
        xsession.stop(proc)
        x.close()
        shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    main(sys.argv)
