#!/usr/bin/env python3
"""Moves a share of the right tree's files, for the move detection benchmark.

    make_moves.py OUT [--share FRACTION]

OUT/right is the copy that make_trees.py made (with --identical). A share of its files
(default 1%, chosen with a fixed seed) is moved: half into a new folder OUT/right/moved, half
renamed in place (".moved" appended). Times are kept, as mv keeps them. Prints how many.
"""

import argparse
import os
import random


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("out")
    parser.add_argument("--share", type=float, default=0.01)
    args = parser.parse_args()
    right = os.path.join(args.out, "right")
    files = []
    for folder, dirs, names in os.walk(right):
        dirs.sort()
        for name in sorted(names):
            files.append(os.path.relpath(os.path.join(folder, name), right))
    rng = random.Random(20270103)
    picks = rng.sample(files, k=int(len(files) * args.share))
    target = os.path.join(right, "moved")
    os.makedirs(target, exist_ok=True)
    for n, relative in enumerate(picks):
        source = os.path.join(right, relative)
        if n % 2 == 0:
            os.rename(source, os.path.join(target, f"m{n:07d}-" + os.path.basename(relative)))
        else:
            os.rename(source, source + ".moved")
    print(f"{len(picks)} of {len(files)} files moved or renamed")


if __name__ == "__main__":
    main()
