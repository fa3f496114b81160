#!/bin/sh
# The batch compare with --moves beside the compare without it, on trees where a share of the
# right side's files moved, interleaved (A B A B) so that a change in the machine's load falls
# on both, warm cache.
#
#   bench/run_moves_bench.sh TREES_OUT
#
# TREES_OUT holds left and right from bench/make_trees.py N TREES_OUT --identical, moved by
# bench/make_moves.py TREES_OUT. Prints the median wall time of each over RUNS rounds (default
# 5, after one warm-up round), their ratio, and the time that reading the candidates takes by
# itself (cat of every one-sided file of both sides, warm), which the target adds.
#
# Environment: BUILD (a Release build directory with kestrin, default build-rel), RUNS.
set -eu

here=$(cd "$(dirname "$0")" && pwd)
repo=$(dirname "$here")
build=${BUILD:-$repo/build-rel}
runs=${RUNS:-5}
out=$1
kestrin="$build/kestrin"
[ -x "$kestrin" ] || { echo "no $kestrin: build the target kestrin in Release first" >&2; exit 1; }
export XDG_CONFIG_HOME="$out/config"
export QT_QPA_PLATFORM=offscreen

python3 - "$runs" "$kestrin" "$out" <<'EOF'
import os, statistics, subprocess, sys, time
runs, kestrin, out = int(sys.argv[1]), sys.argv[2], sys.argv[3]
left, right = os.path.join(out, "left"), os.path.join(out, "right")
plain = [kestrin, "--compare", "-r", "-q", "--no-progress", left, right]
moves = plain[:3] + ["--moves"] + plain[3:]
def once(command):
    start = time.monotonic()
    done = subprocess.run(command, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    return time.monotonic() - start, done.returncode
times = {"plain": [], "moves": []}
for command in (plain, moves):
    once(command)
for _ in range(runs):
    for name, command in (("plain", plain), ("moves", moves)):
        seconds, code = once(command)
        assert code == 1, (name, code)
        times[name].append(seconds)
report = subprocess.run(plain[:3] + ["--moves", "--no-progress", "--show=unique", left, right],
                        capture_output=True).stdout.decode().splitlines()
moved = [line for line in report if line.startswith("moved ")]
candidates = []
for line in moved:
    source, target = line.split(" ", 1)[1].split(" -> ")
    candidates += [os.path.join(left, source), os.path.join(right, target)]
start = time.monotonic()
for path in candidates:
    with open(path, "rb") as f:
        while f.read(1 << 16):
            pass
reading = time.monotonic() - start
p, m = statistics.median(times["plain"]), statistics.median(times["moves"])
print(f"plain: median {p:.2f} s {sorted(round(t, 2) for t in times['plain'])}")
print(f"moves: median {m:.2f} s {sorted(round(t, 2) for t in times['moves'])}")
print(f"moved rows {len(moved)}; ratio {m / p:.3f}; reading the {len(candidates)} candidates "
      f"once: {reading:.2f} s; target {1.1 * p + reading:.2f} s")
EOF
