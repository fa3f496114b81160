#!/usr/bin/env python3
"""Writes a Left and a Right snapshot file of N files each, the same for the same arguments.

    make_snapshots.py N OUT [--root ROOT]

OUT/left.kst and OUT/right.kst describe the trees that `make_trees.py N` makes with
--mean-size 0 (20 files and up to 10 subdirectories per directory, the same names and
depths, empty files), written directly in the snapshot format rather than by walking a
tree, so that ten million entries a side need no tree on disk. The lines are in the order of
a saved list: a folder's files, then each subfolder's line followed by what it holds. On the
right about 1% of the files each are changed in size, made newer, left out (only on the left)
and added (only on the right), as make_trees.py changes its right tree. The directory lines
name ROOT/left/ and ROOT/right/ (default: OUT), which need not exist.
"""

import argparse
import os
import random
import sys
import time

FILES_PER_DIR = 20
SUBDIRS_PER_DIR = 10
BASE_TIME = 1_600_000_000  # 2020/09/13 12:26:40 UTC, every entry's time as in make_trees.py
HEADER = "* make_snapshots.py took snapshot on Sun Sep 13 12:26:40 2020\r\n\r\n"


def directory_tree(count):
    """Breadth-first directory names as make_trees.py gives them, with each one's children."""
    names = [""]
    children = [[]]
    index = 0
    while len(names) < count:
        parent = names[index]
        for k in range(SUBDIRS_PER_DIR):
            if len(names) == count:
                break
            children[index].append(len(names))
            names.append(f"{parent}/dir{k:02d}" if parent else f"dir{k:02d}")
            children.append([])
        index += 1
    return names, children


def time_text(seconds):
    return time.strftime("%Y/%m/%d,%H:%M:%S", time.gmtime(seconds))


def changes(n, rng):
    """The files changed on the right, by kind (the draws of make_trees.py's change_right)."""
    picks = rng.sample(range(n), k=min(n, 5 * max(1, n // 100)))
    share = len(picks) // 5
    groups = [set(picks[g * share:(g + 1) * share]) for g in range(5)]
    # groups[0] changes bytes of the same size: empty files have none to change.
    return {"size": groups[1], "newer": groups[2], "left-only": groups[3],
            "right-only": groups[4]}


def write_side(path, root, n, names, children, changed):
    base = f",{time_text(BASE_TIME)},"
    newer = f",{time_text(BASE_TIME + 60)},"
    with open(path, "w", encoding="utf-8", newline="") as out:
        out.write(HEADER)
        out.write(f'"{root}"\r\n')
        lines = []
        # Depth first, a folder's line before its files, its subfolders after them in order.
        stack = [0]
        while stack:
            d = stack.pop()
            folder = root + names[d] + "/" if d else root
            if d:
                parent_length = len(folder) - len(names[d].rsplit("/", 1)[-1]) - 1
                lines.append(f'"{folder[:-1]}",{parent_length},0{base}16,0,N\r\n')
            offset = len(folder)
            first = d * FILES_PER_DIR
            for i in range(first, min(n, first + FILES_PER_DIR)):
                name = f"file{i:07d}.dat"
                size = 0
                when = base
                if changed is not None:
                    if i in changed["left-only"]:
                        continue
                    if i in changed["size"]:
                        size = 4
                    if i in changed["newer"]:
                        when = newer
                lines.append(f'"{folder}{name}",{offset},{size}{when}32,0,N\r\n')
                if changed is not None and i in changed["right-only"]:
                    lines.append(f'"{folder}{name}.new",{offset},10{base}32,0,N\r\n')
            stack.extend(reversed(children[d]))
            if len(lines) >= 65536:
                out.write("".join(lines))
                lines.clear()
        out.write("".join(lines))


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("n", type=int)
    parser.add_argument("out")
    parser.add_argument("--root")
    args = parser.parse_args()
    os.makedirs(args.out, exist_ok=True)
    root = os.path.abspath(args.root or args.out)
    rng = random.Random(20240611 + args.n)
    names, children = directory_tree((args.n + FILES_PER_DIR - 1) // FILES_PER_DIR)
    changed = changes(args.n, rng)
    write_side(os.path.join(args.out, "left.kst"), root + "/left/", args.n, names, children, None)
    write_side(os.path.join(args.out, "right.kst"), root + "/right/", args.n, names, children,
               changed)
    print(f"{args.n} files a side, {len(names) - 1} folders; right changes: "
          f"{ {kind: len(files) for kind, files in changed.items()} }")


if __name__ == "__main__":
    sys.exit(main())
