"""Prints deb-src lines for the Debian archives this machine's apt uses.

Read at run time from /etc/apt/sources.list, its .list parts and the
deb822 .sources files, so the project names no archive of its own. Parts
disabled by renaming (anything not ending in .list or .sources) are skipped,
as apt skips them. Only deb lines become deb-src lines.

Usage: python3 -B scripts/web-apt-sources.py >sources.list (scripts/web-sdl2.sh
runs it).
"""

import glob
import re
import sys

ETC = sys.argv[1] if len(sys.argv) > 1 else "/etc/apt"


def one_line_style(path):
    try:
        with open(path, encoding="utf-8") as f:
            text = f.read()
    except OSError:
        return
    for line in text.splitlines():
        line = line.split("#", 1)[0].strip()
        m = re.match(r"deb\s+(\[[^\]]*\]\s+)?(\S+)\s+(\S+)(.*)", line)
        if m:
            yield m.group(2), [m.group(3)], m.group(4).split()


def deb822_style(path):
    try:
        with open(path, encoding="utf-8") as f:
            text = f.read()
    except OSError:
        return
    for stanza in re.split(r"\n\s*\n", text):
        fields = {}
        for line in stanza.splitlines():
            if line.lstrip().startswith("#") or ":" not in line:
                continue
            key, value = line.split(":", 1)
            fields[key.strip().lower()] = value.split()
        if fields.get("enabled", ["yes"])[0].lower() == "no":
            continue
        if "deb" not in fields.get("types", []):
            continue
        for uri in fields.get("uris", []):
            yield uri, fields.get("suites", []), fields.get("components", [])


def main():
    seen = set()
    sources = [one_line_style(ETC + "/sources.list")]
    sources += [one_line_style(p) for p in sorted(glob.glob(ETC + "/sources.list.d/*.list"))]
    sources += [deb822_style(p) for p in sorted(glob.glob(ETC + "/sources.list.d/*.sources"))]
    for entries in sources:
        for uri, suites, components in entries:
            for suite in suites:
                line = f"deb-src {uri} {suite} {' '.join(components)}".strip()
                if line not in seen:
                    seen.add(line)
                    print(line)


main()
