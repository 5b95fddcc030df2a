#!/usr/bin/env python3
"""Writes a compile_commands.json for the examples, for clang-tidy.

The examples build only against the installed package, so the tree's own
build has no compile commands for them: each source gets the flags a game
uses (C++20, the warnings, the library's headers and SDL's flags).

Usage: python3 -B scripts/examples_compile_db.py ROOT OUT N CFLAG... SOURCE...
where N says how many CFLAGs follow (scripts/lint.sh runs it).
"""

import json
import sys


def main():
    root, out, n = sys.argv[1], sys.argv[2], int(sys.argv[3])
    cflags, sources = sys.argv[4:4 + n], sys.argv[4 + n:]
    args = ["c++", "-std=c++20", "-Wall", "-Wextra", "-Wpedantic",
            "-I" + root + "/sapling/include"] + cflags
    with open(out, "w") as f:
        json.dump([{"directory": root, "file": f"{root}/{s}",
                    "arguments": args + ["-c", f"{root}/{s}"]} for s in sources], f, indent=1)


if __name__ == "__main__":
    main()
