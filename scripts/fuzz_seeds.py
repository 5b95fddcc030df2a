#!/usr/bin/env python3
"""Writes the tree fuzzer's fixed starting inputs into a corpus folder.

Sixteen seeds of random bytes (512 to 4352 long, each from its own seed, so
every run starts from the same ones), so even a short run begins with long
operation sequences instead of growing them from nothing. A seed already in
the folder is left as it is.

Usage: python3 -B scripts/fuzz_seeds.py CORPUS_DIR (scripts/fuzz.sh runs it).
"""

import os
import random
import sys


def main():
    corpus = sys.argv[1]
    for i in range(16):
        path = os.path.join(corpus, f"seed-{i:02d}")
        if not os.path.exists(path):
            rng = random.Random(1000 + i)
            with open(path, "wb") as f:
                f.write(bytes(rng.randrange(256) for _ in range(512 + 256 * i)))


if __name__ == "__main__":
    main()
