#!/bin/sh
# The walk's own cost in CPU seconds beside its wall time: the batch compare and the scripted
# run of several builds, interleaved (A B A B ...), warm cache. On a machine that others load
# the wall time swings; the user and system seconds a run spends swing far less.
#
#   bench/run_walk_bench.sh LEFT RIGHT BUILD [BUILD ...]
#
# Each BUILD is a Release build directory with kestrin. After one warm-up round, RUNS times
# (default 5) each of
#   compare   kestrin --compare -r -q LEFT RIGHT
#   scripted  kestrin -q -r -c L=FILE LEFT RIGHT
# for every build; printed are the medians of the wall, user and system seconds, with the load
# average at the start. ONLY (a space-separated subset of "compare scripted") narrows the runs.
set -eu

[ "$#" -ge 3 ] || { echo "usage: $0 LEFT RIGHT BUILD [BUILD ...]" >&2; exit 2; }
left=$(cd "$1" && pwd)
right=$(cd "$2" && pwd)
shift 2
for build in "$@"; do
    [ -x "$build/kestrin" ] || { echo "no $build/kestrin: build the target kestrin first" >&2; exit 1; }
done
runs=${RUNS:-5}
only=${ONLY:-compare scripted}

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
# The program's settings and output files stay out of the user's own.
export XDG_CONFIG_HOME="$work/config" XDG_STATE_HOME="$work/state" QT_QPA_PLATFORM=offscreen
echo "load at start: $(cat /proc/loadavg)"

python3 - "$runs" "$only" "$left" "$right" "$work" "$@" <<'PY'
import os, statistics, subprocess, sys, time
runs, only, left, right, work, *builds = sys.argv[1:]
runs, only = int(runs), only.split()
commands = {}
for build in builds:
    kestrin = os.path.join(build, "kestrin")
    if "compare" in only:
        commands[f"compare  {build}"] = [kestrin, "--compare", "-r", "-q", left + "/", right + "/"]
    if "scripted" in only:
        commands[f"scripted {build}"] = [kestrin, "-q", "-r", "-c",
                                         "L=" + os.path.join(work, "left.kst"), left + "/",
                                         right + "/"]
samples = {name: [] for name in commands}
for round_ in range(runs + 1):
    for name, command in commands.items():
        start = time.monotonic()
        proc = subprocess.Popen(command, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        _, _, usage = os.wait4(proc.pid, 0)
        wall = time.monotonic() - start
        if round_ > 0:  # the first round warms the cache
            samples[name].append((wall, usage.ru_utime, usage.ru_stime))
for name, values in samples.items():
    wall, user, system = (statistics.median(v[i] for v in values) for i in range(3))
    print(f"{name}: wall {wall:.3f} s, user {user:.2f} s, system {system:.2f} s, "
          f"user+system {user + system:.2f} s (walls: {' '.join(f'{v[0]:.3f}' for v in values)})")
PY
