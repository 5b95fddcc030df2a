#!/usr/bin/env python3
"""Prints the memcheck runs behind the suite's tests, one a line: "name exe filter".

Reads `ctest --show-only=json-v1` on stdin and keeps each program of our own
build once: end-to-end tests (label e2e) are left out, and so are
interpreters or shells that run scripts (anything outside the build folder).
An executable whose suites open windows beside suites that do not is two
runs, `<name>` (the window-free suites) and `<name>.window`: a window loads
the graphics stack, whose thread-local storage makes the stacks glibc keeps
from an earlier test's threads read as possibly lost. The filter is empty
for a run of the whole executable.

Usage: ctest --show-only=json-v1 | python3 -B scripts/memcheck_runs.py BUILD_DIR
(scripts/memcheck.sh runs it).
"""

import json
import os
import sys


def suites_by_executable(tests, build):
    suites = {}
    for test in tests:
        props = {p["name"]: p["value"] for p in test.get("properties", [])}
        labels = props.get("LABELS", [])
        command = test.get("command") or []
        if not command or "e2e" in labels:
            continue
        exe = command[0]
        if not exe.startswith(build):
            continue
        chosen = [a.split("=", 1)[1] for a in command if a.startswith("--gtest_filter=")]
        suite = chosen[0].split(".", 1)[0] if chosen else ""
        windowed = bool(props.get("RESOURCE_LOCK"))
        suites.setdefault(exe, {}).setdefault(windowed, set()).add(suite)
    return suites


def main():
    build = os.path.realpath(sys.argv[1]) + "/"
    for exe, kinds in suites_by_executable(json.load(sys.stdin)["tests"], build).items():
        name = os.path.basename(exe)
        if len(kinds) == 2 and all(kinds.values()) and "" not in kinds[True]:
            window = ":".join(sorted(s + ".*" for s in kinds[True]))
            print(name, exe, "-" + window)
            print(name + ".window", exe, window)
        else:
            print(name, exe, "")


if __name__ == "__main__":
    main()
