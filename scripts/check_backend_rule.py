#!/usr/bin/env python3
"""The backend rule, checked over the library's sources (run by `make lint`).

A unit lives in sapling/sdl/ only if it calls SDL (or Xlib, for SDL's X11
window): its source, its private header or its public header includes an
SDL or X11 header or names SDL's API (`SDL_...`) outside a comment. No file there includes a node/ header: the tree is above
the backend.

Run: python3 scripts/check_backend_rule.py [checkout]   (exit 1 on a finding)
"""
import pathlib
import re
import sys

INCLUDE = re.compile(r'^\s*#\s*include\s*[<"]([^>"]+)[>"]', re.M)
COMMENT = re.compile(r'//[^\n]*|/\*.*?\*/', re.S)
SDL_NAME = re.compile(r'\bSDL_\w+')


def uses_sdl(path: pathlib.Path) -> bool:
    code = COMMENT.sub("", path.read_text(errors="replace"))
    return any(name.startswith(("SDL2/", "X11/")) for name in includes(path)) or bool(
        SDL_NAME.search(INCLUDE.sub("", code)))


def includes(path: pathlib.Path) -> list[str]:
    return INCLUDE.findall(path.read_text(errors="replace"))


def main() -> int:
    root = pathlib.Path(sys.argv[1] if len(sys.argv) > 1 else ".")
    backend = root / "sapling" / "sdl"
    public = root / "sapling" / "include" / "sapling" / "sdl"
    findings = []
    units: dict[str, list[pathlib.Path]] = {}
    for path in sorted(backend.iterdir()):
        if path.suffix in (".cpp", ".hpp"):
            units.setdefault(path.stem, []).append(path)
            for name in includes(path):
                if name.startswith(("node/", "sapling/node/")):
                    findings.append(f"{path}: includes {name}: the backend never includes node/")
    for stem, files in units.items():
        header = public / f"{stem}.hpp"
        everything = files + ([header] if header.exists() else [])
        if not any(uses_sdl(f) for f in everything):
            findings.append(f"{files[0]}: makes no SDL call; it belongs in the module whose job it is")
    for finding in findings:
        print(finding)
    return 1 if findings else 0


if __name__ == "__main__":
    sys.exit(main())
