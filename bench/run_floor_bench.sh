#!/bin/sh
# How close the walk comes to the machine's floor: the batch compare and the scripted run
# beside a 15-way parallel find over both trees, interleaved (A B C A B C ...), warm cache.
#
#   bench/run_floor_bench.sh LEFT RIGHT
#
# Two yardsticks split both trees the same way every time: one find for each top-level entry of
# either tree, 15 at once (`xargs -P 15`). `find` lists names only (`-printf ''` needs no status
# call), the fastest this machine lists the trees; `find+stat` also reads each entry's size and
# time (`-printf '%s %T@'`), the work the compare cannot do without, and is the one the targets
# are set against. Then, RUNS times each after one warm-up round:
#   find      names only
#   find+stat names, sizes and times
#   compare   kestrin --compare -r -q LEFT RIGHT
#   scripted  kestrin -q -r -c L=FILE LEFT RIGHT (scan, compare, save the left list, exit)
# The median wall time of each, its ratio to each yardstick's median, the median processor time (user
# and system, of the process and the children it waited for) and the peak resident set of the
# kestrin runs per entry per side are printed, with the load average at the start.
#
# Environment: BUILD (a Release build directory with kestrin, default build-rel), RUNS (timed
# runs of each, default 5), ONLY (a space-separated subset of "find compare scripted"), BASE (a
# second build directory, of the commit before, say: its compare and scripted runs are
# interleaved with the others as "compare@base" and "scripted@base").
# Each kestrin line gives its ratio to both yardsticks.
set -eu

here=$(cd "$(dirname "$0")" && pwd)
repo=$(dirname "$here")
build=${BUILD:-$repo/build-rel}
runs=${RUNS:-5}
only=${ONLY:-find find+stat compare scripted}
base=${BASE:-}
kestrin="$build/kestrin"
[ "$#" -ge 2 ] || { echo "usage: $0 LEFT RIGHT" >&2; exit 2; }
left=$(cd "$1" && pwd)
right=$(cd "$2" && pwd)
[ -x "$kestrin" ] || { echo "no $kestrin: build the target kestrin in Release first" >&2; exit 1; }

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
# The program's settings and output files stay out of the user's own.
export XDG_CONFIG_HOME="$work/config" XDG_STATE_HOME="$work/state" QT_QPA_PLATFORM=offscreen

# The yardstick's script: each top-level entry of both trees is one find.
cat >"$work/find.sh" <<SCRIPT
#!/bin/sh
find "$left" "$right" -mindepth 1 -maxdepth 1 -print0 | xargs -0 -P 15 -I{} find {} -printf ''
SCRIPT
cat >"$work/find-stat.sh" <<SCRIPT
#!/bin/sh
find "$left" "$right" -mindepth 1 -maxdepth 1 -print0 |
    xargs -0 -P 15 -I{} find {} -printf '%s %T@\\n' >/dev/null
SCRIPT
chmod +x "$work/find.sh" "$work/find-stat.sh"
entries=$(find "$left" -mindepth 1 | wc -l)
echo "entries per side: $entries; load at start: $(cat /proc/loadavg)"

python3 - "$runs" "$entries" "$only" "$work/find.sh" "$work/find-stat.sh" "$kestrin" "$left" "$right" "$work" \
    "$base" <<'PY'
import os, statistics, subprocess, sys, time
runs, entries, only, find, find_stat, kestrin, left, right, work, base = sys.argv[1:]
runs, entries, only = int(runs), int(entries), only.split()
def kestrin_runs(program, suffix):
    return {
        "compare" + suffix: [program, "--compare", "-r", "-q", left + "/", right + "/"],
        "scripted" + suffix: [program, "-q", "-r", "-c", "L=" + os.path.join(work, "left.kst"),
                              left + "/", right + "/"],
    }
commands = {"find": [find], "find+stat": [find_stat], **kestrin_runs(kestrin, "")}
if base:
    commands.update(kestrin_runs(os.path.join(base, "kestrin"), "@base"))
names = [n for n in commands if n.split("@")[0] in only]
times = {n: [] for n in names}
peaks = {n: [] for n in names}
cpus = {n: [] for n in names}
def run(name):
    start = time.monotonic()
    proc = subprocess.Popen(commands[name], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    _, _, usage = os.wait4(proc.pid, 0)
    return time.monotonic() - start, usage.ru_maxrss, usage.ru_utime + usage.ru_stime
for round_ in range(runs + 1):
    for name in names:
        seconds, kib, cpu = run(name)
        if round_ > 0:  # the first round warms the cache
            times[name].append(seconds)
            peaks[name].append(kib)
            cpus[name].append(cpu)
yardsticks = [y for y in ("find", "find+stat") if y in times]
medians = {y: statistics.median(times[y]) for y in yardsticks}
for name in names:
    median = statistics.median(times[name])
    line = f"{name:10s} median {median:.3f} s (runs: {' '.join(f'{t:.3f}' for t in times[name])})"
    if name not in yardsticks:
        for yardstick in yardsticks:
            line += f", {median / medians[yardstick]:.2f} x {yardstick}"
    # On a loaded machine the wall time varies more than the processor time.
    line += f", cpu {statistics.median(cpus[name]):.2f} s"
    if name not in yardsticks:
        peak = max(peaks[name]) * 1024
        line += f", peak {peak / 2**20:.0f} MiB, {peak / entries:.0f} B/entry/side"
    print(line)
PY
