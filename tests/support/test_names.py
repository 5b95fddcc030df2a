#!/usr/bin/env python3
"""Checks the names CTest gives the tests of a build directory: each one
plain (letters, digits and `_ . / : < > , + -`), with no printed parameter
bytes, so that it is the same in every build and a rerun by name finds it.

  test_names.py CTEST BUILD_DIR
"""

from __future__ import annotations

import re
import subprocess
import sys

LISTED = re.compile(r"^\s*Test\s+#\d+: (.*)$")
PLAIN = re.compile(r"^[A-Za-z0-9_.:/<>,+-]+$")
# What a parameter without a printer looks like: "16-byte object <88-30 11-A1 ...>".
BYTES = re.compile(r"byte object|<[0-9A-F]{2}-[0-9A-F]{2}")


def bad_names(names: list[str]) -> list[str]:
    return [n for n in names if not PLAIN.match(n) or BYTES.search(n) or "GetParam" in n]


def main(argv: list[str]) -> int:
    ctest, build = argv[1:3]
    listing = subprocess.run([ctest, "-N", "--test-dir", build], capture_output=True, text=True,
                             check=True).stdout
    names = [m.group(1) for m in map(LISTED.match, listing.splitlines()) if m]
    if len(names) < 2:
        print(f"FAIL: ctest -N listed {len(names)} tests:\n{listing}", file=sys.stderr)
        return 1
    bad = bad_names(names)
    for name in bad:
        print(f"FAIL: not a plain test name: {name!r}", file=sys.stderr)
    longest = max(names, key=len)
    print(f"{len(names)} tests, {len(bad)} with a name that is not plain; "
          f"the longest ({len(longest)} characters): {longest}")
    return 1 if bad else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
