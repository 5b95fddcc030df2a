#!/usr/bin/env python3
"""Prints, one a line, the test executables behind the suite's tests.

Reads `ctest --show-only=json-v1` on stdin and keeps each program of our own
build once: end-to-end tests (label e2e) are left out, and so are
interpreters or shells that run scripts (anything outside the build folder).

Usage: ctest --show-only=json-v1 | python3 -B scripts/memcheck_executables.py BUILD_DIR
(scripts/memcheck.sh runs it).
"""

import json
import os
import sys


def main():
    build = os.path.realpath(sys.argv[1]) + "/"
    seen = []
    for test in json.load(sys.stdin)["tests"]:
        props = {p["name"]: p["value"] for p in test.get("properties", [])}
        labels = props.get("LABELS", [])
        command = test.get("command") or []
        if not command or "e2e" in labels:
            continue
        exe = command[0]
        if not exe.startswith(build) or exe in seen:
            continue
        seen.append(exe)
    print("\n".join(seen))


if __name__ == "__main__":
    main()
