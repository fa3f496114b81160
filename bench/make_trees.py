#!/usr/bin/env python3
"""Makes a Left and a Right tree for the scan benchmark, the same for the same arguments.

    make_trees.py N OUT [--mean-size BYTES] [--identical] [--name-pad CHARS]

OUT/left gets N files in nested directories (20 files and up to 10 subdirectories per
directory); OUT/right is a copy (cp -a, times kept) in which about 1% of the files each are
changed in content (same size), changed in size, made newer, left out (only on the left), and
added (only on the right), unless --identical is given. --name-pad lengthens every file name
by so many characters, for paths as long as those of real trees.
"""

import argparse
import os
import random
import shutil
import subprocess
import sys

FILES_PER_DIR = 20
SUBDIRS_PER_DIR = 10
BASE_TIME = 1_600_000_000  # every file's times, so that a copy is identical


def directory_paths(count):
    """Breadth-first directory names, enough for `count` directories."""
    paths = [""]
    index = 0
    while len(paths) < count:
        parent = paths[index]
        for k in range(SUBDIRS_PER_DIR):
            if len(paths) == count:
                break
            paths.append(os.path.join(parent, f"dir{k:02d}"))
        index += 1
    return paths


def file_size(rng, mean):
    return max(0, int(rng.expovariate(1.0 / mean))) if mean > 0 else 0


def make_left(root, n, mean, rng, pad=""):
    directories = directory_paths((n + FILES_PER_DIR - 1) // FILES_PER_DIR)
    chunk = bytes(rng.getrandbits(8) for _ in range(1 << 16))
    files = []
    for d in directories:
        os.makedirs(os.path.join(root, d), exist_ok=True)
    for i in range(n):
        relative = os.path.join(directories[i // FILES_PER_DIR], f"file{i:07d}{pad}.dat")
        size = file_size(rng, mean)
        path = os.path.join(root, relative)
        with open(path, "wb") as out:
            start = (i * 7919) % len(chunk)
            left = size
            while left > 0:
                piece = chunk[start:start + left]
                out.write(piece)
                left -= len(piece)
                start = 0
        os.utime(path, (BASE_TIME, BASE_TIME))
        files.append((relative, size))
    for d in directories:
        os.utime(os.path.join(root, d), (BASE_TIME, BASE_TIME))
    return files


def change_right(root, files, rng):
    picks = rng.sample(range(len(files)), k=min(len(files), 5 * max(1, len(files) // 100)))
    share = len(picks) // 5
    groups = [picks[g * share:(g + 1) * share] for g in range(5)]
    for i in groups[0]:  # same size, other bytes
        relative, size = files[i]
        path = os.path.join(root, relative)
        if size == 0:
            continue
        with open(path, "r+b") as out:
            out.seek(size // 2)
            byte = out.read(1)
            out.seek(size // 2)
            out.write(bytes([(byte[0] + 1) % 256]))
        os.utime(path, (BASE_TIME, BASE_TIME))
    for i in groups[1]:  # other size
        path = os.path.join(root, files[i][0])
        with open(path, "ab") as out:
            out.write(b"more")
        os.utime(path, (BASE_TIME, BASE_TIME))
    for i in groups[2]:  # newer
        os.utime(os.path.join(root, files[i][0]), (BASE_TIME + 60, BASE_TIME + 60))
    for i in groups[3]:  # only on the left
        os.unlink(os.path.join(root, files[i][0]))
    for i in groups[4]:  # only on the right
        path = os.path.join(root, files[i][0] + ".new")
        with open(path, "wb") as out:
            out.write(b"right only")
        os.utime(path, (BASE_TIME, BASE_TIME))
    return {name: len(g) for name, g in
            zip(("content", "size", "newer", "left-only", "right-only"), groups)}


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("n", type=int)
    parser.add_argument("out")
    parser.add_argument("--mean-size", type=int, default=1024)
    parser.add_argument("--identical", action="store_true")
    parser.add_argument("--name-pad", type=int, default=0)
    args = parser.parse_args()

    rng = random.Random(20240611 + args.n)
    left = os.path.join(args.out, "left")
    right = os.path.join(args.out, "right")
    for tree in (left, right):
        shutil.rmtree(tree, ignore_errors=True)
    pad = ("-" + "abcdefghijklmnopqrstuvwxyz" * 4)[: args.name_pad]
    files = make_left(left, args.n, args.mean_size, rng, pad)
    subprocess.run(["cp", "-a", left, right], check=True)
    changes = {} if args.identical else change_right(right, files, rng)
    total = sum(size for _, size in files)
    print(f"{args.n} files, {total} bytes on the left; right changes: {changes}")


if __name__ == "__main__":
    sys.exit(main())
