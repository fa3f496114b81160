#!/usr/bin/env python3
"""kestrin --compare run as a program.

    compare_runs.py KESTRIN TREECAST

One table of runs (operands a directory, a snapshot file or a pipe; options; the exit code;
the rows of the text report), the bad inputs (each exit 2, a line on standard error, nothing
written), the runs as an unprivileged user that reach the read and listing failures, an
interruption, and the oracles: diff -rq (with --bytes, the same differing and one-sided
files), rsync -rn --itemize-changes (the same size and time differences and one-sided
entries), and Python's own JSON and CSV readers on the reports of generated and real trees.
"""

import csv
import io
import json
import os
import re
import random
import shutil
import signal
import sqlite3
from stat import S_ISCHR, S_ISFIFO
import subprocess
import sys
import tempfile
import threading
import time
import unicodedata

KESTRIN, TREECAST = sys.argv[1], sys.argv[2]
WORK = tempfile.mkdtemp(prefix="compare-runs-")
os.chmod(WORK, 0o755)
ENV = dict(os.environ)
for name in ("DISPLAY", "WAYLAND_DISPLAY"):
    ENV.pop(name, None)
ENV["QT_QPA_PLATFORM"] = "offscreen"
# The sanitizers' leak report would turn every exit code into 1.
ENV["ASAN_OPTIONS"] = (ENV.get("ASAN_OPTIONS", "") + ":detect_leaks=0").lstrip(":")
# An empty settings store: every check at its default.
ENV["XDG_CONFIG_HOME"] = os.path.join(WORK, "config")
ENV["XDG_STATE_HOME"] = os.path.join(WORK, "config")
ENV["XDG_CACHE_HOME"] = os.path.join(WORK, "cache")
T0 = 1_700_000_000
failures = []


def fail(name, message):
    failures.append(f"{name}: {message}")
    print(f"FAIL {name}: {message}", file=sys.stderr)


def write(path, data, mtime=T0, mode=None):
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path, "wb") as f:
        f.write(data if isinstance(data, bytes) else data.encode())
    os.utime(path, (mtime, mtime))
    if mode is not None:
        os.chmod(path, mode)


def settle_dirs(root):
    for folder, dirs, _ in os.walk(root):
        for d in dirs:
            os.utime(os.path.join(folder, d), (T0, T0))
    os.utime(root, (T0, T0))


def make_fixture(base):
    left, right = os.path.join(base, "L"), os.path.join(base, "R")
    for side in (left, right):
        write(f"{side}/same.txt", "same")
        write(f"{side}/sub/deep.txt", "deep")
        write(f"{side}/.hidden", "dot")
        os.makedirs(f"{side}/empty", exist_ok=True)
    write(f"{left}/size.txt", "ab")
    write(f"{right}/size.txt", "abc")
    write(f"{left}/newer.txt", "new", T0 + 10)
    write(f"{right}/newer.txt", "new")
    write(f"{left}/content.txt", "abc")
    write(f"{right}/content.txt", "abd")
    write(f"{left}/left only.txt", "l")
    write(f"{right}/right.txt", "r")
    write(f"{left}/sub/deeper.bak", "bak")
    settle_dirs(left)
    settle_dirs(right)
    return left, right


def kestrin(args, stdin=None, input_bytes=None, prefix=(), cwd=None):
    return subprocess.run(list(prefix) + [KESTRIN, "--compare"] + args, env=ENV, cwd=cwd,
                          stdin=stdin, input=input_bytes, capture_output=True, timeout=120)


def rows(stdout):
    return [line for line in stdout.decode("utf-8", "surrogateescape").splitlines()]


def treecast_pipe(directory):
    return subprocess.run([TREECAST, directory, "-", "/S"], capture_output=True,
                          check=True).stdout


def kestrin_snapshot_pipe(directory):
    done = subprocess.run([KESTRIN, "-q", "-r", "-c", "L=-", directory + "/"], env=ENV,
                          capture_output=True, timeout=120, cwd=WORK)
    return done.stdout


BASE = os.path.join(WORK, "fixture")
L, R = make_fixture(BASE)
SNAPSHOT = os.path.join(WORK, "left.kst")
subprocess.run([KESTRIN, "-q", "-r", "-c", "L=" + SNAPSHOT, L + "/"], env=ENV, cwd=WORK,
               capture_output=True, timeout=120)

# Snapshots whose directory line lacks the final "/": one names a sibling that shares the
# root's name as a prefix, the other only a file inside the root.
CS = os.path.join(WORK, "cs")
write(f"{CS}/L/a.txt", "alpha")
write(f"{CS}/Lx/victim.txt", "victim")
os.makedirs(os.path.join(CS, "empty"))


def root_snapshot(name, paths):
    lines = ["* x", "", f'"{CS}/L"'] + [
        f'"{CS}/{p}",{len(CS) + p.index("/") + 2},5,2000/01/02,03:04:05,32,0,N' for p in paths]
    target = os.path.join(CS, name)
    with open(target, "w") as f:
        f.write("\r\n".join(lines) + "\r\n")
    return target


PREFIX_ROOT = root_snapshot("prefix.kst", ["L/a.txt", "Lx/victim.txt"])
NOSLASH_ROOT = root_snapshot("noslash.kst", ["L/a.txt"])

FLAT = ["newer newer.txt", "left-only left\\ only.txt", "right-only right.txt",
        "smaller size.txt"]
# With -r the folder that holds a one-sided file is marked, though it is identical itself.
DEEP = FLAT + ["left-only sub/deeper.bak", "inside sub/"]
TREECAST_DIFF = ["newer newer.txt", "left-only left\\ only.txt", "right-only right.txt",
                 "smaller size.txt", "left-only sub/deeper.bak"]

# name, left, right, options, exit code, rows (in any order), what stdin gets
RUNS = [
    ("flat", L, R, [], 1, FLAT, None),
    ("recursive", L, R, ["-r"], 1, DEEP, None),
    ("excluded by mask", L, R, ["-r", "--exclude=*.bak"], 1, FLAT, None),
    ("included by mask", L, R, ["-r", "--include=*.txt"], 1, FLAT, None),
    ("folder excluded", L, R, ["-r", "--exclude=sub/"], 1, FLAT, None),
    ("bytes", L, R, ["--bytes"], 1, FLAT + ["bytes content.txt"], None),
    ("identical view", L, R, ["--show=identical"], 1,
     ["identical same.txt", "identical content.txt", "identical .hidden", "identical empty/",
      "identical sub/"], None),
    ("left-only view", L, R, ["--show=left-only"], 1, ["left-only left\\ only.txt"], None),
    ("right-only view", L, R, ["--show=right-only"], 1, ["right-only right.txt"], None),
    ("modified view", L, R, ["--show=modified"], 1, ["newer newer.txt", "smaller size.txt"],
     None),
    ("checks off", L, R, ["--ignore-times", "--ignore-sizes"], 1,
     ["left-only left\\ only.txt", "right-only right.txt"], None),
    ("same tree", L, L, ["-r", "--bytes"], 0, [], None),
    ("quiet", L, R, ["-q"], 1, [], None),
    ("snapshot file", SNAPSHOT, R, ["-r"], 1, DEEP, None),
    ("snapshot against itself", SNAPSHOT, L, ["-r"], 0, [], None),
    ("treecast pipe, same tree", "-", L, ["-r"], 0, [], treecast_pipe(L)),
    ("treecast pipe, other tree", L, "-", ["-r"], 1, TREECAST_DIFF, treecast_pipe(R)),
    ("treecast pipe, flat", L, "-", [], 1, FLAT, subprocess.run(
        [TREECAST, R, "-"], capture_output=True, check=True).stdout),
    ("kestrin snapshot pipe", "-", L, ["-r"], 0, [], kestrin_snapshot_pipe(L)),
    ("snapshot root without its final slash", NOSLASH_ROOT, os.path.join(CS, "empty"), ["-r"],
     1, ["left-only a.txt"], None),
]

for name, left, right, options, code, expected, stdin in RUNS:
    done = kestrin(options + [left, right], input_bytes=stdin if stdin is not None else b"")
    if done.returncode != code:
        fail(name, f"exit {done.returncode}, not {code}; stderr: {done.stderr.decode()}")
    if sorted(rows(done.stdout)) != sorted(expected):
        fail(name, f"rows {rows(done.stdout)}, not {expected}")
    if b"Block of length" in done.stdout:
        fail(name, "the byte comparison's lines are on standard output")

# ---- content hashes: a tree checked against a hashed snapshot of its copy elsewhere ----
# One file changed in place with its size and time kept: only its hash tells it.
HT = os.path.join(WORK, "hashed")
for side in ("TREE", "COPY"):
    write(f"{HT}/{side}/a.txt", "alpha")
    write(f"{HT}/{side}/sub/b.bin", bytes(range(256)) * 3000)
    write(f"{HT}/{side}/sub/empty", "")
write(f"{HT}/TREE/sub/c.txt", "hello")
write(f"{HT}/COPY/sub/c.txt", "jello")
settle_dirs(f"{HT}/TREE")
settle_dirs(f"{HT}/COPY")
TREE, COPY = f"{HT}/TREE", f"{HT}/COPY"


def hashed_pipe(directory):
    return subprocess.run([TREECAST, directory, "-", "/S", "/H"], capture_output=True,
                          check=True).stdout


HASHED_TREE = os.path.join(HT, "tree.kst")
with open(HASHED_TREE, "wb") as f:
    f.write(hashed_pipe(TREE))
HASH_RUNS = [
    ("hashed copy", TREE, "-", ["-r", "--bytes"], 1, ["bytes sub/c.txt"], hashed_pipe(COPY)),
    ("hashed copy on the left", "-", TREE, ["-r", "--bytes"], 1, ["bytes sub/c.txt"],
     hashed_pipe(COPY)),
    ("hashed identical tree", TREE, "-", ["-r", "--bytes"], 0, [], hashed_pipe(TREE)),
    ("two hashed snapshots", HASHED_TREE, "-", ["-r", "--bytes"], 1, ["bytes sub/c.txt"],
     hashed_pipe(COPY)),
    ("hashes unused without --bytes", TREE, "-", ["-r"], 0, [], hashed_pipe(COPY)),
]
for name, left, right, options, code, expected, stdin in HASH_RUNS:
    done = kestrin(options + [left, right], input_bytes=stdin)
    if done.returncode != code:
        fail(name, f"exit {done.returncode}, not {code}; stderr: {done.stderr.decode()}")
    if sorted(rows(done.stdout)) != sorted(expected):
        fail(name, f"rows {rows(done.stdout)}, not {expected}")
    if b"not compared by content" in done.stderr:
        fail(name, f"pairs left uncompared: {done.stderr.decode()}")
# A snapshot without hashes is compared by sizes alone, and the summary says how many pairs
# that leaves unchecked (the empty file too: nothing was read).
done = kestrin(["-r", "--bytes", TREE, "-"], input_bytes=treecast_pipe(COPY))
if done.returncode != 0 or b"; 4 file pairs not compared by content" not in done.stderr:
    fail("snapshot without hashes", f"exit {done.returncode}: {done.stderr.decode()}")

# ---- sha256sum manifests as a side: a tree checked against the manifest that came with it ----
MT = os.path.join(WORK, "manifest")
PHOTOS = os.path.join(MT, "photos")
write(f"{PHOTOS}/a.jpg", bytes(range(256)) * 40)
write(f"{PHOTOS}/2024/b.jpg", "summer")
write(f"{PHOTOS}/2024/back\\slash.jpg", "escaped")
write(f"{PHOTOS}/.hidden", "dot")
os.makedirs(f"{PHOTOS}/empty", exist_ok=True)
settle_dirs(PHOTOS)


def sha256sum_of(tree, binary=False):
    files = subprocess.run(["find", ".", "-type", "f", "-print0"], cwd=tree, check=True,
                           capture_output=True).stdout.split(b"\0")[:-1]
    flags = ["-b"] if binary else []
    return subprocess.run(["sha256sum"] + flags + ["--"] + files, cwd=tree, check=True,
                          capture_output=True).stdout


SUMS = os.path.join(MT, "SHA256SUMS")
with open(SUMS, "wb") as f:
    f.write(sha256sum_of(PHOTOS))
if not any(line.startswith(b"\\") for line in open(SUMS, "rb")):
    fail("manifest fixture", "sha256sum wrote no escaped line")
BINARY_SUMS = os.path.join(MT, "binary.sums")
with open(BINARY_SUMS, "wb") as f:
    f.write(sha256sum_of(PHOTOS, binary=True))
INSIDE = os.path.join(PHOTOS, "SHA256SUMS")
MANIFEST_NOTE = b"sizes and times not compared"


def manifest_runs(runs):
    for name, args, code, expected in runs:
        done = kestrin(["-r"] + args)
        if done.returncode != code:
            fail(name, f"exit {done.returncode}, not {code}; stderr: {done.stderr.decode()}")
        elif expected is not None and rows(done.stdout) != expected:
            fail(name, f"rows {rows(done.stdout)}, not {expected}")
        if code == 0 and MANIFEST_NOTE not in done.stderr:
            fail(name, f"the summary does not say what was left out: {done.stderr.decode()}")


manifest_runs([
    ("manifest beside its tree", [PHOTOS, SUMS + "=" + PHOTOS], 0, []),
    ("manifest on the left", [SUMS + "=" + PHOTOS, PHOTOS], 0, []),
    ("sha256sum -b manifest", [PHOTOS, BINARY_SUMS + "=" + PHOTOS], 0, []),
    ("manifest for another root", [MT, SUMS], 1, None),
])
# A manifest on standard input, its paths below the working folder (sha256sum's own use:
# `cd TREE && sha256sum ... | kestrin --compare -r TREE -`), on either side, one byte of a
# file flipped or not; refused as a manifest file is, by its line.
SUMS_BYTES = open(SUMS, "rb").read()
sums_lines = SUMS_BYTES.count(b"\n")
FLIPPED_SUMS = b"0" * 64 + SUMS_BYTES[64:]  # the first file's hash no longer matches
flipped_name = FLIPPED_SUMS.split(b"\n")[0][66:].decode().removeprefix("./")
STDIN_MANIFEST_RUNS = [
    ("manifest on standard input", [PHOTOS, "-"], SUMS_BYTES, 0, []),
    ("manifest on standard input, on the left", ["-", PHOTOS], SUMS_BYTES, 0, []),
    ("manifest on standard input, a hash differs", [PHOTOS, "-"], FLIPPED_SUMS, 1,
     [f"bytes {flipped_name}"]),
    ("refused manifest on standard input", [PHOTOS, "-"], SUMS_BYTES + b"no\n", 2,
     f"'standard input' is refused: line {sums_lines + 1} is not a sha256sum line"),
]
for name, args, stdin, code, expected in STDIN_MANIFEST_RUNS:
    done = kestrin(["-r"] + args, input_bytes=stdin, cwd=PHOTOS)
    found = [row for row in rows(done.stdout) if not row.startswith("inside ")]
    if done.returncode != code:
        fail(name, f"exit {done.returncode}, not {code}; stderr: {done.stderr.decode()}")
    elif code == 2 and expected.encode() not in done.stderr:
        fail(name, f"stderr {done.stderr.decode()}")
    elif code != 2 and found != expected:
        fail(name, f"rows {found}, not {expected}")
    elif code == 0 and MANIFEST_NOTE not in done.stderr:
        fail(name, f"the summary does not say what was left out: {done.stderr.decode()}")

# One byte flipped in place, the size and the time kept: only the content tells it, in the
# plain and the escaped form of the manifest's lines.
for victim in ("a.jpg", "2024/back\\slash.jpg"):
    path = os.path.join(PHOTOS, victim)
    saved = os.path.join(MT, "saved")
    shutil.copy2(path, saved)
    with open(path, "r+b") as f:
        first = f.read(1)
        f.seek(0)
        f.write(bytes([first[0] ^ 1]))
    subprocess.run(["touch", "-r", saved, path], check=True)
    done = kestrin(["-r", PHOTOS, SUMS + "=" + PHOTOS])
    # The folder that holds the flipped file says so; the file is the one row of its own.
    found = [row for row in rows(done.stdout) if not row.startswith("inside ")]
    if done.returncode != 1 or len(found) != 1 or not found[0].startswith("bytes 2024/back"
                                                                           if "back" in victim
                                                                           else "bytes a.jpg"):
        fail(f"flipped byte in {victim}",
             f"exit {done.returncode}, rows {found}; stderr: {done.stderr.decode()}")
    shutil.copy2(saved, path)
# The manifest inside the tree it lists is no file of the tree's.
shutil.copy(SUMS, INSIDE)
os.utime(PHOTOS, (T0, T0))
manifest_runs([
    ("manifest inside its tree", [PHOTOS, INSIDE], 0, []),
    ("manifest inside its tree, with --bytes", ["--bytes", INSIDE, PHOTOS], 0, []),
])
# MANIFEST=ROOT only when MANIFEST is one; a later line of another form refuses it by number.
with open(os.path.join(MT, "broken.sums"), "wb") as f:
    f.write(open(SUMS, "rb").read() + b"not a line\n")
manifest_lines = open(SUMS, "rb").read().count(b"\n")
MANIFEST_BAD = [
    ("not a manifest before =", [PHOTOS, os.path.join(PHOTOS, "a.jpg") + "=" + PHOTOS],
     b"No such file"),
    ("a refused manifest line", [PHOTOS, os.path.join(MT, "broken.sums")],
     f"line {manifest_lines + 1} is not a sha256sum line".encode()),
]
for name, args, message in MANIFEST_BAD:
    done = kestrin(["-r"] + args)
    if done.returncode != 2 or message not in done.stderr:
        fail(name, f"exit {done.returncode}: {done.stderr.decode()}")

# ---- the hash cache: two runs at once, a damaged cache, --no-cache ----
HC = os.path.join(WORK, "hashcache")
for i in range(2500):  # more than one batch of rows
    write(f"{HC}/tree/d{i % 7}/f{i}.txt", f"file {i}")
settle_dirs(f"{HC}/tree")
HC_SNAPSHOT = os.path.join(HC, "tree.kst")
with open(HC_SNAPSHOT, "wb") as f:
    f.write(hashed_pipe(f"{HC}/tree"))
time.sleep(2.2)  # a hash is kept once its file's change time has settled
HC_ENV = dict(ENV, XDG_CACHE_HOME=os.path.join(HC, "cache"))
HC_FILE = os.path.join(HC, "cache", "kestrin", "hashes.sqlite")
HC_ARGS = [KESTRIN, "--compare", "-r", "--bytes", f"{HC}/tree", HC_SNAPSHOT]
both = [subprocess.Popen(HC_ARGS, env=HC_ENV, stdout=subprocess.PIPE, stderr=subprocess.PIPE)
        for _ in range(2)]
for run in both:
    out, err = run.communicate(timeout=120)
    if run.returncode != 0 or b"hash cache" in err or b"not compared" in err:
        fail("two runs at once", f"exit {run.returncode}: {err.decode()}")
db = sqlite3.connect(HC_FILE)
cached = db.execute("SELECT count(*) FROM hashes").fetchone()[0]
db.close()
if cached != 2500:
    fail("two runs at once", f"{cached} rows cached, not 2500")
for name in ("hashes.sqlite-wal", "hashes.sqlite-shm"):
    if os.path.exists(os.path.join(HC, "cache", "kestrin", name)):
        os.unlink(os.path.join(HC, "cache", "kestrin", name))
# Both runs meeting a cache that does not exist yet: one of them used to be told "locked" and
# went on without it, about one time in ten.
for attempt in range(12):
    fresh = dict(ENV, XDG_CACHE_HOME=os.path.join(HC, f"fresh-cache-{attempt}"))
    pair = [subprocess.Popen(HC_ARGS, env=fresh, stdout=subprocess.DEVNULL,
                             stderr=subprocess.PIPE) for _ in range(2)]
    for run in pair:
        _, err = run.communicate(timeout=120)
        if run.returncode != 0 or b"hash cache" in err:
            fail("two runs at once on a new cache", f"exit {run.returncode}: {err.decode()}")
with open(HC_FILE, "wb") as f:
    f.write(b"\0garbage" * 1000)
for name, code in (("damaged cache", 0), ("cache made again", 0)):
    done = subprocess.run(HC_ARGS, env=HC_ENV, capture_output=True, timeout=120)
    said = [line for line in done.stderr.decode().splitlines() if "hash cache" in line]
    if done.returncode != code or len(said) != (1 if name == "damaged cache" else 0):
        fail(name, f"exit {done.returncode}: {done.stderr.decode()}")
if not os.path.exists(HC_FILE + ".damaged"):
    fail("damaged cache", "not set aside")
shutil.rmtree(os.path.join(HC, "cache"))
done = subprocess.run(HC_ARGS[:2] + ["--no-cache"] + HC_ARGS[2:], env=HC_ENV,
                      capture_output=True, timeout=120)
if done.returncode != 0 or os.path.exists(os.path.join(HC, "cache")):
    fail("--no-cache", f"exit {done.returncode}, cache made: {done.stderr.decode()}")

# The report goes through a temporary file and is complete when it appears.
out = os.path.join(WORK, "report.json")
done = kestrin(["-r", "--format=json", "-o", out, L, R])
if done.returncode != 1 or done.stdout or not os.path.exists(out):
    fail("output file", f"exit {done.returncode}, stdout {done.stdout!r}")
else:
    lines = open(out, encoding="utf-8").read().splitlines()
    if "summary" not in json.loads(lines[-1]) or len(lines) != len(DEEP) + 1:
        fail("output file", f"{len(lines)} lines")
if [f for f in os.listdir(WORK) if f.startswith(".kestrin-report-")]:
    fail("output file", "a temporary file is left")

# The stored checks are taken, the stored view and masks are not, and nothing is written:
# not the settings (UsageCounter stays), not an error log, not the output files.
stored = os.path.join(WORK, "stored")
os.makedirs(os.path.join(stored, "Brenvale"))
ini = os.path.join(stored, "Brenvale", "Kestrin.ini")
with open(ini, "w") as f:
    f.write("[Settings]\nUsageCounter=7\nCheckFileSizes=0\nFilterMode=6018\n"
            "IncludeMasks=*.none\nExcludeMasks=*.txt\n")
before_ini = open(ini, "rb").read()
run_dir = os.path.join(WORK, "cwd")
os.makedirs(run_dir)
for options, expected in (([], [r for r in FLAT if "size.txt" not in r]),
                          (["--no-settings"], FLAT)):
    done = subprocess.run([KESTRIN, "--compare"] + options + [L, R], cwd=run_dir,
                          env=dict(ENV, XDG_CONFIG_HOME=stored, XDG_STATE_HOME=stored),
                          capture_output=True, timeout=60)
    if sorted(rows(done.stdout)) != sorted(expected):
        fail("stored settings", f"{options}: rows {rows(done.stdout)}")
if open(ini, "rb").read() != before_ini or os.listdir(run_dir) or \
        os.listdir(stored) != ["Brenvale"] or os.listdir(os.path.join(stored, "Brenvale")) != [
            "Kestrin.ini"]:
    fail("stored settings", "the run wrote a file")

# The clock shifts, equal bytes over dates and permissions are stored checks too: taken, left
# at their defaults by --no-settings, overridden by the options; a stored shift that is no list
# of hours is said to be ignored.
rules = os.path.join(WORK, "rules")
write(f"{rules}/L/x", "x", T0 + 3600, 0o755)
write(f"{rules}/R/x", "x", T0, 0o644)
for stored_shift, options, expected, warned in (
        ("1h", [], "attrs x", False),
        ("1h", ["--no-settings"], "newer x", False),
        ("1h", ["--time-shift=2h"], "newer,attrs x", False),
        ("one hour", [], "newer,attrs x", True)):
    with open(ini, "w") as f:
        f.write(f"[Settings]\nTimeShiftHours={stored_shift}\nCheckPermissions=1\n")
    done = subprocess.run([KESTRIN, "--compare"] + options + [f"{rules}/L", f"{rules}/R"],
                          env=dict(ENV, XDG_CONFIG_HOME=stored, XDG_STATE_HOME=stored),
                          capture_output=True, timeout=60)
    if rows(done.stdout) != [expected] or (b"TimeShiftHours is ignored" in done.stderr) != warned:
        fail("stored difference rules", f"{stored_shift} {options}: {rows(done.stdout)} "
             f"{done.stderr!r}")
with open(ini, "wb") as f:
    f.write(before_ini)

# "-" is standard output; a file of that name is given as "./-".
for command in ([TREECAST, L, "./-", "/S"], [KESTRIN, "-q", "-r", "-c", "L=./-", L + "/"]):
    target = os.path.join(WORK, "-")
    done = subprocess.run(command, env=ENV, cwd=WORK, capture_output=True, timeout=120)
    if done.stdout or not os.path.isfile(target):
        fail("file named -", f"{command[0]}: stdout {done.stdout[:80]!r}")
    else:
        os.unlink(target)

# --verbose sends the byte comparison's lines to standard error, never to the report.
done = kestrin(["--bytes", "--verbose", L, R])
if b"Block of length" not in done.stderr or b"Block of length" in done.stdout:
    fail("verbose", done.stderr.decode())

# ---- bad input: exit 2, a clear line on standard error, nothing written ----

GARBAGE = b'"/x/"\r\n"/x/a",3,not-a-number\r\n'
BAD = [
    ("missing side", [L, os.path.join(WORK, "missing")], None, "No such file"),
    ("refused snapshot on the pipe", ["-", R], GARBAGE, "not a snapshot"),
    ("refused snapshot file", [os.path.join(L, "same.txt"), R], None, "not a snapshot"),
    ("snapshot root as a prefix", ["-r", PREFIX_ROOT, R], None, "not a snapshot"),
    ("unwritable output", ["-o", os.path.join(WORK, "no-such-dir", "out.txt"), L, R], None,
     "cannot write"),
    ("two standard inputs", ["-", "-"], b"", "standard input"),
    ("unknown option", ["--colour", L, R], None, "Unknown option"),
    ("missing operand", [L], None, "missing operand"),
]
for name, args, stdin, words in BAD:
    before = set(os.listdir(WORK))
    done = kestrin(args, input_bytes=stdin if stdin is not None else b"")
    stderr = done.stderr.decode(errors="replace")
    if done.returncode != 2:
        fail(name, f"exit {done.returncode}")
    if words not in stderr or not stderr.startswith("kestrin: "):
        fail(name, f"stderr {stderr!r}")
    if done.stdout:
        fail(name, f"stdout {done.stdout!r}")
    if set(os.listdir(WORK)) != before:
        fail(name, f"left {set(os.listdir(WORK)) - before}")

# A report that cannot be written to standard output.
with open("/dev/full", "wb") as full:
    done = subprocess.run([KESTRIN, "--compare", L, R], env=ENV, stdout=full,
                          capture_output=False, stderr=subprocess.PIPE, timeout=60)
if done.returncode != 2 or b"cannot write the report" not in done.stderr:
    fail("full standard output", f"exit {done.returncode}: {done.stderr!r}")

# An interruption leaves no report file, finished or not.
for interruption in (signal.SIGTERM, signal.SIGINT, signal.SIGHUP):
    name = f"interrupted by {interruption.name}"
    before = set(os.listdir(WORK))
    process = subprocess.Popen([KESTRIN, "--compare", "-o", os.path.join(WORK, "cut.txt"), L,
                                "-"], env=ENV, stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                               stderr=subprocess.PIPE)
    deadline = time.time() + 30
    while time.time() < deadline and not [f for f in os.listdir(WORK)
                                          if f.startswith(".kestrin-report-")]:
        time.sleep(0.05)
    process.send_signal(interruption)
    process.communicate(timeout=60)
    if process.returncode != 2:
        fail(name, f"exit {process.returncode}")
    if set(os.listdir(WORK)) != before:
        fail(name, f"left {set(os.listdir(WORK)) - before}")

# ---- where -o FILE writes ----

OUT = os.path.join(WORK, "outputs")
OL, OR = make_fixture(os.path.join(OUT, "trees"))
ELSEWHERE = os.path.join(OUT, "elsewhere")
os.makedirs(ELSEWHERE)


def reader_of(fifo):
    """A reader that keeps what comes through the FIFO, as a shell's `cat fifo > x` would."""
    kept = {}

    def read():
        with open(fifo, "rb") as f:
            kept["bytes"] = f.read()
    thread = threading.Thread(target=read)
    thread.start()
    return thread, kept


def stat_of(path):
    try:
        return os.lstat(path)
    except FileNotFoundError:
        return None


def output_case(name, target, args, code, check, setup=None):
    """Runs --compare -o TARGET ARGS; check(done) answers what is wrong, or None."""
    if setup:
        setup()
    folders = {OUT, ELSEWHERE, OL, os.path.dirname(os.path.realpath(target))}
    done = kestrin(["-o", target] + args)
    problem = check(done)
    if done.returncode != code:
        problem = f"exit {done.returncode}; stderr {done.stderr!r}"
    left = [os.path.join(f, n) for f in folders for n in os.listdir(f)
            if n.startswith(".kestrin-report-")]
    if left:
        problem = f"left {left}"
    if problem:
        fail(f"output {name}", problem)


def report_in(path):
    text = open(path, encoding="utf-8").read()
    return None if sorted(text.splitlines()) == sorted(FLAT) else f"{path}: {text!r}"


def prepare_private():
    write(os.path.join(OUT, "private.txt"), "old")
    os.chmod(os.path.join(OUT, "private.txt"), 0o600)


def keeps_private(done):
    mode = os.stat(os.path.join(OUT, "private.txt")).st_mode & 0o7777
    return report_in(os.path.join(OUT, "private.txt")) or (
        None if mode == 0o600 else f"mode {mode:o}")


def prepare_link():
    write(os.path.join(ELSEWHERE, "real.txt"), "old")
    if not os.path.islink(os.path.join(OUT, "link.txt")):
        os.symlink(os.path.join(ELSEWHERE, "real.txt"), os.path.join(OUT, "link.txt"))


def link_followed(done):
    if not os.path.islink(os.path.join(OUT, "link.txt")):
        return "the link was replaced"
    return report_in(os.path.join(ELSEWHERE, "real.txt"))


def in_the_tree(done):
    # The report's temporary file lies in the left tree while it is scanned.
    problem = report_in(os.path.join(OL, "report.txt"))
    os.unlink(os.path.join(OL, "report.txt"))
    return problem


def prepare_snapshot_link():
    if not os.path.islink(os.path.join(OUT, "to-snapshot.kst")):
        os.symlink(SNAPSHOT, os.path.join(OUT, "to-snapshot.kst"))


snapshot_before = open(SNAPSHOT, "rb").read()


def operand_kept(done):
    if open(SNAPSHOT, "rb").read() != snapshot_before or b"operand" not in done.stderr:
        return f"stderr {done.stderr!r}"
    return None


fifo = os.path.join(OUT, "fifo")
os.mkfifo(fifo)
fifo_reader = {}


def prepare_fifo():
    fifo_reader["thread"], fifo_reader["kept"] = reader_of(fifo)


def fifo_written(done):
    fifo_reader["thread"].join(timeout=60)
    got = fifo_reader["kept"].get("bytes", b"").decode()
    if not stat_of(fifo) or not S_ISFIFO(stat_of(fifo).st_mode):
        return "the FIFO was replaced"
    return None if sorted(got.splitlines()) == sorted(FLAT) else f"read {got!r}"


def device_kept(done):
    return None if S_ISCHR(os.stat("/dev/null").st_mode) else "/dev/null replaced"


# name, target, arguments, exit code, check, setup
OUTPUT_CASES = [
    ("keeps the mode of an existing file", os.path.join(OUT, "private.txt"), [OL, OR], 1,
     keeps_private, prepare_private),
    ("follows a link to its file and keeps the link", os.path.join(OUT, "link.txt"), [OL, OR], 1,
     link_followed, prepare_link),
    ("inside a tree it compares", os.path.join(OL, "report.txt"), [OL, OR], 1, in_the_tree,
     None),
    ("is an operand", SNAPSHOT, [SNAPSHOT, OR], 2, operand_kept, None),
    ("is a link to an operand", os.path.join(OUT, "to-snapshot.kst"), [SNAPSHOT, OR], 2,
     operand_kept, prepare_snapshot_link),
    ("is a FIFO", fifo, [OL, OR], 1, fifo_written, prepare_fifo),
    ("is a device", "/dev/null", [OL, OR], 1, device_kept, None),
]
for name, target, args, code, check, setup in OUTPUT_CASES:
    output_case(name, target, args, code, check, setup)

# A link planted by another user in a shared sticky folder is not followed, when the kernel
# protects such links; the link stays, and so does the file it names.
protected = open("/proc/sys/fs/protected_symlinks").read().strip() == "1" if os.path.exists(
    "/proc/sys/fs/protected_symlinks") else False
if os.getuid() == 0 and protected:
    shared = os.path.join(OUT, "shared")
    os.makedirs(shared)
    os.chmod(shared, 0o1777)
    write(os.path.join(ELSEWHERE, "victim.txt"), "victim")
    planted = os.path.join(shared, "report.txt")
    os.symlink(os.path.join(ELSEWHERE, "victim.txt"), planted)
    os.lchown(planted, 65534, 65534)
    done = kestrin(["-o", planted, OL, OR])
    if done.returncode != 2 or not os.path.islink(planted) or open(
            os.path.join(ELSEWHERE, "victim.txt")).read() != "victim" or os.listdir(shared) != [
                "report.txt"]:
        fail("output through a planted link", f"exit {done.returncode}: {done.stderr!r}")
else:
    print("skip the planted link: needs root and fs.protected_symlinks=1", file=sys.stderr)

# ---- failures that bind only an unprivileged user (the tests run as root) ----

if os.getuid() == 0 and shutil.which("setpriv"):
    nobody = ["setpriv", "--reuid=65534", "--regid=65534", "--clear-groups"]
    locked = os.path.join(WORK, "locked")
    LL, LR = make_fixture(locked)
    os.chmod(os.path.join(LL, "content.txt"), 0o000)
    done = kestrin(["--bytes", LL, LR], prefix=nobody)
    if done.returncode != 2 or "error content.txt" not in rows(done.stdout):
        fail("unreadable file", f"exit {done.returncode}, rows {rows(done.stdout)}")
    if b"content.txt" not in done.stderr:
        fail("unreadable file", f"stderr {done.stderr!r}")
    # Only the pairs read count as compared: same.txt, .hidden and newer.txt, not content.txt.
    done = kestrin(["--bytes", "--format=json", LL, LR], prefix=nobody)
    summary = json.loads(done.stdout.decode().splitlines()[-1])["summary"]
    if summary["bytes_compared"] != 10 or summary["error"] != 1:
        fail("unreadable file", f"summary {summary}")
    os.chmod(os.path.join(LL, "content.txt"), 0o644)
    # A folder that cannot be listed is an error, and what the other side holds below it is
    # unknown, never one-sided; the rest is compared as ever.
    # closed side, options, the rows below sub/ (and sub/ itself), the summary's errors
    UNLISTED = [
        (LL, [], ["error sub/", "error sub/deep.txt"], 2),
        (LR, [], ["error sub/", "error sub/deep.txt", "error sub/deeper.bak"], 3),
        (LL, ["--show=right-only"], [], 2),
        (LR, ["--show=left-only"], [], 3),
    ]
    for closed, options, below, errors in UNLISTED:
        name = f"unlistable folder on the {'left' if closed == LL else 'right'} {options}"
        os.chmod(os.path.join(closed, "sub"), 0o000)
        done = kestrin(["-r"] + options + [LL, LR], prefix=nobody)
        os.chmod(os.path.join(closed, "sub"), 0o755)
        got = rows(done.stdout)
        if done.returncode != 2 or sorted(r for r in got if " sub/" in r) != sorted(below):
            fail(name, f"exit {done.returncode}, rows {got}")
        if not options and "smaller size.txt" not in got:
            fail(name, f"rows {got}")
        if b"sub" not in done.stderr or f"{errors} error;".encode() not in done.stderr:
            fail(name, f"stderr {done.stderr!r}")
    os.chmod(os.path.join(LL, "sub"), 0o000)
    done = kestrin([os.path.join(LL, "sub"), LR], prefix=nobody)
    if done.returncode != 2 or done.stdout:
        fail("unlistable side", f"exit {done.returncode}")
else:
    print("skip the unprivileged runs: needs root and setpriv", file=sys.stderr)

# ---- oracles on generated trees ----


def generate(base, seed, count=400):
    rng = random.Random(seed)
    left, right = os.path.join(base, "left"), os.path.join(base, "right")
    folders = [""] + [f"d{i}/" for i in range(8)] + [f"d{i}/e{j}/" for i in range(4) for j in
                                                      range(3)]
    for i in range(count):
        rel = rng.choice(folders) + f"f{i}.dat"
        data = bytes(rng.getrandbits(8) for _ in range(rng.randrange(0, 300)))
        mtime = T0 + rng.randrange(0, 10_000)
        kind = rng.random()
        if kind < 0.06:
            write(f"{left}/{rel}", data, mtime)
        elif kind < 0.12:
            write(f"{right}/{rel}", data, mtime)
        elif kind < 0.18:  # the same size, other contents, the same time
            write(f"{left}/{rel}", data + b"x", mtime)
            write(f"{right}/{rel}", data + b"y", mtime)
        elif kind < 0.24:
            write(f"{left}/{rel}", data, mtime)
            write(f"{right}/{rel}", data + b"more", mtime)
        elif kind < 0.30:
            write(f"{left}/{rel}", data, mtime)
            write(f"{right}/{rel}", data, mtime + rng.choice([-50, 7, 3600]))
        else:
            write(f"{left}/{rel}", data, mtime)
            write(f"{right}/{rel}", data, mtime)
    write(f"{left}/lonely/inner/x.dat", "x")  # a one-sided folder with contents
    os.makedirs(f"{left}", exist_ok=True)
    os.makedirs(f"{right}", exist_ok=True)
    settle_dirs(left)
    settle_dirs(right)
    return left, right


def report(args):
    done = kestrin(["--no-settings", "--show=all", "--format=json"] + args)
    lines = done.stdout.decode().splitlines()
    objects = [json.loads(line) for line in lines]
    if "summary" not in objects[-1]:
        fail("json", "no summary object at the end")
    return done.returncode, objects[:-1]


def topmost(paths):
    """One-sided entries as diff names them: a folder alone stands for its contents."""
    folders = {p for p in paths if p.endswith("/")}
    return {p.rstrip("/") for p in paths
            if not any(p != f and p.startswith(f) for f in folders)}


for seed in (1, 2):
    gl, gr = generate(os.path.join(WORK, f"gen{seed}"), seed)
    name = f"generated {seed}"

    # diff -rq: the files whose contents differ, and the one-sided entries.
    diff = subprocess.run(["diff", "-rq", gl, gr], capture_output=True).stdout.decode()
    diff_changed, diff_only = set(), set()
    for line in diff.splitlines():
        if line.startswith("Files "):
            diff_changed.add(os.path.relpath(line.split(" and ")[0][6:], gl))
        elif line.startswith("Only in "):
            folder, entry = line[8:].split(": ", 1)
            root = gl if folder.startswith(gl) else gr
            diff_only.add(os.path.normpath(os.path.relpath(os.path.join(folder, entry), root)))
    code, objects = report(["-r", "--bytes", "--ignore-times", "--ignore-attributes", gl, gr])
    k_changed = {o["path"] for o in objects
                 if o["status"] not in ("identical", "inside", "left-only", "right-only")}
    k_only = topmost({o["path"] for o in objects if o["status"] in ("left-only", "right-only")})
    if k_changed != diff_changed:
        fail(name, f"diff -rq: {sorted(k_changed ^ diff_changed)}")
    if k_only != diff_only:
        fail(name, f"diff -rq one-sided: {sorted(k_only ^ diff_only)}")
    if code != 1:
        fail(name, f"exit {code}")

    # rsync -rn -i: size (s) and time (t) differences, new (+) and deleted entries. With -t,
    # for without it rsync marks every file it would send with T, whatever differs.
    if not shutil.which("rsync"):
        print("skip the rsync oracle: rsync is missing", file=sys.stderr)
        continue
    itemized = subprocess.run(["rsync", "-rnt", "--itemize-changes", "--delete", gl + "/",
                               gr + "/"], capture_output=True).stdout.decode()
    r_size, r_time, r_left, r_right = set(), set(), set(), set()
    for line in itemized.splitlines():
        flags, path = line[:11], line[12:]
        if flags.startswith("*deleting"):
            r_right.add(line.split(None, 1)[1])
        elif "+++++++++" in flags:
            r_left.add(path)
        elif flags[1] == "f":
            if flags[3] == "s":
                r_size.add(path)
            if flags[4] == "t":
                r_time.add(path)
    code, objects = report(["-r", gl, gr])
    status = {o["path"]: o["status"].split(",") for o in objects}
    k_size = {p for p, s in status.items() if "larger" in s or "smaller" in s}
    k_time = {p for p, s in status.items() if "newer" in s or "older" in s}
    k_left = {p for p, s in status.items() if s == ["left-only"]}
    k_right = {p for p, s in status.items() if s == ["right-only"]}
    for what, ours, theirs in (("size", k_size, r_size), ("time", k_time, r_time),
                               ("left-only", k_left, r_left), ("right-only", k_right, r_right)):
        if ours != theirs:
            fail(name, f"rsync {what}: {sorted(ours ^ theirs)}")

    # The CSV report says what the JSON report says, row for row.
    done = kestrin(["--no-settings", "--show=all", "--format=csv", "-r", gl, gr])
    records = list(csv.reader(io.StringIO(done.stdout.decode(), newline="")))
    if records[0][:2] != ["status", "path"] or len(records) != len(objects) + 1:
        fail(name, f"csv has {len(records)} records for {len(objects)} rows")
    elif [(r[0], r[1]) for r in records[1:]] != [(o["status"], o["path"]) for o in objects]:
        fail(name, "csv and json rows differ")

# ---- Unicode normalisation: Python's unicodedata against the pairing of NFC and NFD names ----

SPELLINGS = ["caf\u00e9", "Se\u00f1or", "\u00dcber", "\u00c5ngstr\u00f6m", "\u1ec7n",
             "\u1e31ey", "\ud55c\uae00", "\u03ce\u03b4\u03ae", "na\u00efve", "plain",
             "\u01d5mlaut", "\u0958\u093e"]


def generate_spellings(base, seed, count=120):
    rng = random.Random(seed)
    left, right = os.path.join(base, "left"), os.path.join(base, "right")
    os.makedirs(left)
    os.makedirs(right)
    for i in range(count):
        text = rng.choice(SPELLINGS) + f"{i}.txt"
        forms = [rng.choice(["NFC", "NFD"]), rng.choice(["NFC", "NFD"])]
        kind = rng.random()
        for side, form in zip((left, right), forms):
            if (kind < 0.15 and side == right) or (kind > 0.85 and side == left):
                continue  # one-sided
            write(os.path.join(side, unicodedata.normalize(form, text)), "same")
    return left, right


for seed in (3, 4):
    name = f"normalisation {seed}"
    nl, nr = generate_spellings(os.path.join(WORK, f"norm{seed}"), seed)
    lefts, rights = set(os.listdir(nl)), set(os.listdir(nr))
    by_form = {unicodedata.normalize("NFC", n): n for n in rights}
    expected = {}
    for n in lefts:
        partner = by_form.get(unicodedata.normalize("NFC", n))
        expected[n] = ("left-only", None) if partner is None else (
            ("identical", None) if partner == n else ("name", partner))
    paired = {p for _, p in expected.values() if p} | (lefts & rights)
    for n in rights - paired:
        expected[n] = ("right-only", None)
    code, objects = report([nl, nr])
    found = {o["path"]: (o["status"], o.get("right_path")) for o in objects}
    if found != expected:
        fail(name, f"{sorted(set(found.items()) ^ set(expected.items()))[:6]}")
    if code != 1:
        fail(name, f"exit {code}")
    code, objects = report(["--ignore-name-spelling", nl, nr])
    if any(o["status"] == "name" for o in objects) or code != (
            1 if any(s.endswith("-only") for s, _ in expected.values()) else 0):
        fail(name, f"--ignore-name-spelling: exit {code}")

# rsync -rn -i --perms: its p column names the entries whose permission bits differ, files
# and folders alike; --perms makes them attrs, with both modes in the report.
if shutil.which("rsync"):
    rng = random.Random(3)
    pl, pr = os.path.join(WORK, "perms", "left"), os.path.join(WORK, "perms", "right")
    modes = [0o644, 0o755, 0o600, 0o444, 0o4755, 0o2755, 0o1777, 0o640]
    for i in range(120):
        rel = rng.choice(["", "a/", "a/b/", "c/"]) + f"p{i}"
        left_mode = rng.choice(modes)
        right_mode = left_mode if rng.random() < 0.5 else rng.choice(modes)
        write(f"{pl}/{rel}", "same", T0, left_mode)
        write(f"{pr}/{rel}", "same", T0, right_mode)
    for folder, mode in (("a", 0o700), ("c", 0o750)):
        os.chmod(os.path.join(pr, folder), mode)
    settle_dirs(pl)
    settle_dirs(pr)
    itemized = subprocess.run(["rsync", "-rn", "-i", "--perms", pl + "/", pr + "/"],
                              capture_output=True).stdout.decode()
    r_perms = {line[12:] for line in itemized.splitlines()
               if len(line) > 12 and line[5] == "p" and line[12:] != "./"}
    code, objects = report(["-r", "--perms", "--ignore-times", "--ignore-sizes", pl, pr])
    k_perms = {o["path"] for o in objects if "attrs" in o["status"].split(",")}
    if not r_perms or k_perms != r_perms:
        fail("rsync --perms", f"{sorted(k_perms ^ r_perms)}")
    for o in objects:
        path = o["path"].rstrip("/")
        for side, root in (("left", pl), ("right", pr)):
            mode = f"{os.stat(os.path.join(root, path)).st_mode & 0o7777:04o}"
            if o[f"{side}_mode"] != mode:
                fail("report modes", f"{o['path']}: {side}_mode {o[f'{side}_mode']}, not {mode}")
    # Against a snapshot there are no permission bits: none compared, and the summary says so.
    snapshot = os.path.join(WORK, "perms", "left.kst")
    subprocess.run([KESTRIN, "-q", "-r", "-c", "L=" + snapshot, pl + "/"], env=ENV, cwd=WORK,
                   capture_output=True, timeout=120)
    done = kestrin(["-r", "--perms", "--no-settings", "--ignore-times", "--ignore-attributes",
                    "--format=json", "--show=all", snapshot, pr])
    objects = [json.loads(line) for line in done.stdout.decode().splitlines()][:-1]
    if any("attrs" in o["status"] for o in objects) or any(o["left_mode"] for o in objects):
        fail("perms against a snapshot", "permission bits were compared")
    if b"permissions not compared" not in done.stderr:
        fail("perms against a snapshot", f"summary {done.stderr!r}")
else:
    print("skip the rsync --perms oracle: rsync is missing", file=sys.stderr)

# A real tree against its copy: the same, and diff agrees.
real = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "engine")
copy = os.path.join(WORK, "engine-copy")
shutil.copytree(real, copy, copy_function=shutil.copy2)
for folder, dirs, _ in os.walk(real):
    for d in dirs + ["."]:
        source = os.path.normpath(os.path.join(folder, d))
        stat = os.stat(source)
        os.utime(os.path.join(copy, os.path.relpath(source, real)),
                 ns=(stat.st_atime_ns, stat.st_mtime_ns))
done = kestrin(["-r", "--bytes", real, copy])
if done.returncode != 0 or done.stdout:
    fail("real tree", f"exit {done.returncode}: {done.stdout[:200]!r}")
if subprocess.run(["diff", "-rq", real, copy], capture_output=True).returncode != 0:
    fail("real tree", "diff -rq disagrees")

# ---- the HTML report: colours readable as the window draws them, honest filter buttons ----


def luminance(hex_colour):
    def linear(c):
        c = c / 255
        return c / 12.92 if c <= 0.04045 else ((c + 0.055) / 1.055) ** 2.4
    r, g, b = (int(hex_colour[i:i + 2], 16) for i in (1, 3, 5))
    return 0.2126 * linear(r) + 0.7152 * linear(g) + 0.0722 * linear(b)


def contrast(a, b):
    la, lb = sorted((luminance(a), luminance(b)), reverse=True)
    return (la + 0.05) / (lb + 0.05)


done = kestrin(["--format=html", "--no-settings", L, R])
page = done.stdout.decode()
for css, text, background in re.findall(r"\.([naLSBNO])\{color:(#[0-9a-f]{6});background:(#[0-9a-f]{6})\}", page):
    if contrast(text, background) < 4.5:
        fail("html colours", f".{css} {text} on {background} reads at {contrast(text, background):.2f}:1")
if len(re.findall(r"\.[naLSBNO]\{color:", page)) != 7:
    fail("html colours", "not seven outcome classes")
if not re.search(r"\.x\{background:#[0-9a-f]{6}\}", page):
    fail("html missing side", "no fill for the missing side")
buttons = re.findall(r"<button type=button aria-pressed=true data-c=([a-z-]+)>", page)
if buttons != ["modified", "left-only", "right-only"]:
    fail("html filter buttons", f"{buttons}")

# ---- the batch compare's own lines on standard error ----
done = kestrin(["--progress", "-r", L, R])
if b"\r\x1b[K: " in done.stderr:
    fail("progress line", f"an empty label before the count: {done.stderr[:200]!r}")
done = kestrin(["--colour", L, R])
lines = done.stderr.decode().splitlines()
if len(lines) != 2 or lines[1] != "Try 'kestrin --compare --help'.":
    fail("usage error", f"{lines[:4]}")

shutil.rmtree(WORK, ignore_errors=True)
if failures:
    print(f"{len(failures)} failures", file=sys.stderr)
    sys.exit(1)
print("all compare runs passed")
