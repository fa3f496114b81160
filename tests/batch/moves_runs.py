#!/usr/bin/env python3
"""kestrin --compare --moves run as a program.

    moves_runs.py KESTRIN

The user's check: in a copy of a tree, 1,000 files moved into a new folder and 100 renamed;
the compare lists exactly 1,100 moved rows and no one-sided row for any of their files, in
the text, CSV and JSON reports, and exits 1. Without --moves, and against a snapshot without
content hashes, the same files are left-only and right-only rows; against a snapshot with
them, they are moves again. The plan --plan=mirror renames each moved file: replayed, the
right is the left, and every moved file keeps its inode; with --to=left the same on the left.
"""

import csv
import io
import json
import os
import shutil
import subprocess
import sys
import tempfile

KESTRIN = sys.argv[1]
WORK = tempfile.mkdtemp(prefix="moves-runs-")
ENV = dict(os.environ)
for name in ("DISPLAY", "WAYLAND_DISPLAY"):
    ENV.pop(name, None)
ENV["QT_QPA_PLATFORM"] = "offscreen"
ENV["ASAN_OPTIONS"] = (ENV.get("ASAN_OPTIONS", "") + ":detect_leaks=0").lstrip(":")
ENV["XDG_CONFIG_HOME"] = os.path.join(WORK, "config")
ENV["XDG_STATE_HOME"] = os.path.join(WORK, "config")
FILES, MOVED, RENAMED = 1500, 1000, 100
failures = []


def check(name, condition, detail=""):
    if not condition:
        failures.append(name)
        print(f"FAIL {name} {detail}", file=sys.stderr)


def kestrin(*args):
    return subprocess.run([KESTRIN, "--compare", "--no-progress", *args], env=ENV,
                          capture_output=True, timeout=300)


def name_of(i):
    return f"d{i % 30:02d}/f{i:04d}.dat"


left, right = os.path.join(WORK, "L"), os.path.join(WORK, "R")
for i in range(FILES):
    path = os.path.join(left, name_of(i))
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path, "w") as f:
        f.write(f"content {i:06d}\n" * (1 + i % 7))
shutil.copytree(left, right)
os.makedirs(os.path.join(right, "new"))
moves = {}
for i in range(MOVED + RENAMED):
    target = f"new/m{i}.dat" if i < MOVED else name_of(i) + ".renamed"
    os.rename(os.path.join(right, name_of(i)), os.path.join(right, target))
    moves[name_of(i)] = target

done = kestrin("-r", "--moves", left, right)
lines = done.stdout.decode().splitlines()
check("exit code 1", done.returncode == 1, done.stderr.decode())
moved = {}
for line in lines:
    status, rest = line.split(" ", 1)
    if status == "moved":
        source, target = rest.split(" -> ")
        moved[source] = target
check("1,100 moved rows", len(moved) == MOVED + RENAMED, len(moved))
check("each names where it went", moved == moves)
# A folder that held a moved file holds a difference now: its row says so.
check("no one-sided file rows", lines and all(
    line.startswith("moved ") or line.startswith("inside ") or line == "right-only new/"
    for line in lines), lines[:5])
check("counted on standard error", f"{MOVED + RENAMED} moved" in done.stderr.decode())

done = kestrin("-r", "--moves", "--format=csv", left, right)
records = list(csv.DictReader(io.StringIO(done.stdout.decode(), newline="")))
check("csv right_path", {r["path"]: r["right_path"] for r in records
                          if r["status"] == "moved"} == moves)
done = kestrin("-r", "--moves", "--format=json", left, right)
objects = [json.loads(line) for line in done.stdout.decode().splitlines()]
check("json right_path", {o["path"]: o["right_path"] for o in objects
                           if o.get("status") == "moved"} == moves)
check("json summary", objects[-1]["summary"]["moved"] == MOVED + RENAMED)

done = kestrin("-r", left, right)
statuses = [line.split(" ", 1)[0] for line in done.stdout.decode().splitlines()]
check("without --moves: one-sided", statuses.count("left-only") == MOVED + RENAMED and
      "moved" not in statuses)

snapshot = os.path.join(WORK, "right.kst")
subprocess.run([KESTRIN, "-q", "-r", "-c", "L=" + snapshot, right + "/"], env=ENV, cwd=WORK,
               capture_output=True, timeout=300)
check("snapshot saved", os.path.exists(snapshot))
if os.path.exists(snapshot):
    done = kestrin("-r", "--moves", left, snapshot)
    statuses = [line.split(" ", 1)[0] for line in done.stdout.decode().splitlines()]
    check("against a snapshot: no moves", "moved" not in statuses and
          statuses.count("left-only") == MOVED + RENAMED, statuses[:5])

# A snapshot that carries content hashes tells its files' content: the moves are found.
hashing = os.path.join(WORK, "hashing")
os.makedirs(os.path.join(hashing, "Brenvale"))
with open(os.path.join(hashing, "Brenvale", "Kestrin.ini"), "w") as f:
    f.write("[Settings]\nSnapshotHashes=1\n")
hashed = os.path.join(WORK, "hashed.kst")
subprocess.run([KESTRIN, "-q", "-r", "-c", "L=" + hashed, right + "/"], cwd=WORK,
               env=dict(ENV, XDG_CONFIG_HOME=hashing, XDG_STATE_HOME=hashing),
               capture_output=True, timeout=300)
check("hashed snapshot saved", os.path.exists(hashed) and
      "* Hashes: SHA-256" in open(hashed, encoding="latin-1").read(4096))
if os.path.exists(hashed):
    done = kestrin("-r", "--moves", left, hashed)
    moved = {}
    for line in done.stdout.decode().splitlines():
        status, rest = line.split(" ", 1)
        if status == "moved":
            source, target = rest.split(" -> ")
            moved[source] = target
    check("against a hashed snapshot: the moves", moved == moves, len(moved))

# Mirror toward the Left, on a copy of the left: the left files are renamed to the right's
# paths, on the Left, and keep their inodes.
back = os.path.join(WORK, "back")
shutil.copytree(left, back)
back_inodes = {source: os.lstat(os.path.join(back, source)).st_ino for source in moves}
script = os.path.join(WORK, "mirror-left.cmd")
done = kestrin("-r", "--moves", "--no-trash", "--plan=mirror", "--to=left", "-o", script, back,
               right)
check("plan to the left exit code 1", done.returncode == 1, done.stderr.decode())
verbs = [line.split(" ", 1)[0] for line in open(script).read().splitlines()[-(MOVED + RENAMED + 1):]]
check("one rename each on the left", verbs.count("rename") == MOVED + RENAMED and
      "copy" not in verbs and "del" not in verbs, sorted(set(verbs)))
replay = subprocess.run(["sh", script], cwd=WORK, capture_output=True, timeout=300)
check("replayed to the left", replay.returncode == 0, replay.stderr.decode()[-500:])
done = kestrin("-r", back, right)
check("the left is the right", done.returncode == 0, done.stdout.decode()[:300])
check("renamed on the left, not copied",
      all(os.lstat(os.path.join(back, target)).st_ino == back_inodes[source]
          for source, target in moves.items()))

# Mirror as a script: one rename for each move, no copy and no delete of their files.
inodes = {source: os.lstat(os.path.join(right, target)).st_ino for source, target in moves.items()}
script = os.path.join(WORK, "mirror.cmd")
done = kestrin("-r", "--moves", "--no-trash", "--plan=mirror", "-o", script, left, right)
check("plan exit code 1", done.returncode == 1, done.stderr.decode())
verbs = [line.split(" ", 1)[0] for line in open(script).read().splitlines()[-(MOVED + RENAMED + 1):]]
check("one rename each", verbs.count("rename") == MOVED + RENAMED and
      "copy" not in verbs and "del" not in verbs, sorted(set(verbs)))
replay = subprocess.run(["sh", script], cwd=WORK, capture_output=True, timeout=300)
check("replayed", replay.returncode == 0, replay.stderr.decode()[-500:])
done = kestrin("-r", left, right)
check("the right is the left", done.returncode == 0, done.stdout.decode()[:300])
check("renamed, not copied", all(os.lstat(os.path.join(right, source)).st_ino == inode
                                 for source, inode in inodes.items()))

shutil.rmtree(WORK, ignore_errors=True)
print(f"{len(failures)} failures" if failures else "all moves runs passed")
sys.exit(1 if failures else 0)
