#!/usr/bin/env python3
"""Whether every failure of the last sanitizer run was LeakSanitizer's own crash.

Under a loaded machine, LeakSanitizer's tracer (the task that stops the
process's threads to look for leaks at exit) now and then dies of a signal
of its own while the graphics driver's threads go down: the test has passed
("[  PASSED  ]"), found no leak, and the process still exits 1 with "Tracer
caught signal" and "LeakSanitizer has encountered a fatal error". Such a
test is worth running again; any other failure is not.

Reads CTest's LastTestsFailed.log and LastTest.log in BUILD/Testing/Temporary.
Exits 0, naming them, when there are failures and every one is of that kind;
1 otherwise (scripts/sanitize.sh then reruns them once, with --rerun-failed).

Usage: python3 -B scripts/sanitize_rerun.py BUILD_DIR
"""

import pathlib
import sys

TRACER_CRASH = ("Tracer caught signal", "LeakSanitizer has encountered a fatal error",
                "[  PASSED  ]")


def failed_names(temporary: pathlib.Path) -> list[str]:
    path = temporary / "LastTestsFailed.log"
    if not path.exists():
        return []
    return [line.split(":", 1)[1] for line in path.read_text().splitlines() if ":" in line]


def output_of(log: str, name: str) -> str:
    start = log.find(f'"{name}" start time')
    end = log.find(f'"{name}" end time', start)
    return log[start:end] if start >= 0 and end >= 0 else ""


def main() -> int:
    temporary = pathlib.Path(sys.argv[1]) / "Testing" / "Temporary"
    names = failed_names(temporary)
    if not names:
        return 1
    log = (temporary / "LastTest.log").read_text(errors="replace")
    others = [n for n in names if not all(mark in output_of(log, n) for mark in TRACER_CRASH)]
    if others:
        print("sanitize: failures of their own: " + ", ".join(others))
        return 1
    print("sanitize: passed, but LeakSanitizer's tracer crashed at exit: " + ", ".join(names))
    return 0


if __name__ == "__main__":
    sys.exit(main())
