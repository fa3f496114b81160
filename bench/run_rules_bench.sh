#!/bin/sh
# What the rules of what counts as a difference cost (names spelled differently, folders that
# hold differences, clocks whole hours apart, permission bits): the batch compare and the whole
# scripted run of one build against another (the commit before them), on the trees of
# bench/make_trees.py, interleaved (every case once a round, in a shuffled order) after one
# warm-up round, RUNS rounds, the median wall and processor times of each case.
#
#   bench/run_rules_bench.sh BEFORE_BUILD AFTER_BUILD LEFT RIGHT
#
# Cases, each with settings of its own (XDG_CONFIG_HOME under TMPDIR):
#   before             the batch compare / scripted run of BEFORE_BUILD, default settings
#   after, rules off   AFTER_BUILD, default settings: the name and folder rules, which are
#                      always on, and the others' cost when they are off
#   after, rules on    AFTER_BUILD with TimeShiftHours=1h and CheckPermissions=1 stored, and
#                      the batch compare given --time-shift=1h --perms as well (equal bytes
#                      winning needs the byte check, which reads every file: left out)
# The batch compare: kestrin --compare -r -q LEFT RIGHT; the scripted run: kestrin -q -r
# -c L=FILE LEFT/ RIGHT/ on the offscreen platform. RUNS defaults to 5.
set -eu

[ "$#" -eq 4 ] || { echo "usage: $0 BEFORE_BUILD AFTER_BUILD LEFT RIGHT" >&2; exit 2; }
before=$(cd "$1" && pwd)/kestrin
after=$(cd "$2" && pwd)/kestrin
left=$3
right=$4
runs=${RUNS:-5}
work=$(mktemp -d "${TMPDIR:-/tmp}/rules-bench.XXXXXX")
trap 'rm -rf "$work"' EXIT

mkdir -p "$work/off/Brenvale" "$work/on/Brenvale" "$work/before/Brenvale"
printf '[Settings]\nTimeShiftHours=1h\nCheckPermissions=1\n' >"$work/on/Brenvale/Kestrin.ini"

echo "Machine: $(nproc) cores, $(uname -m), kernel $(uname -r); load average at the start: $(cut -d' ' -f1-3 /proc/loadavg)"
echo "Median of $runs interleaved runs, warm cache."

python3 - "$runs" "$work" "$before" "$after" "$left" "$right" <<'EOF'
import os, resource, statistics, subprocess, sys, time
runs, work, before, after, left, right = int(sys.argv[1]), *sys.argv[2:]
env = dict(os.environ, QT_QPA_PLATFORM="offscreen")
for name in ("DISPLAY", "WAYLAND_DISPLAY"):
    env.pop(name, None)
cases = []
for what, program, config in (("before", before, "before"), ("after, rules off", after, "off"),
                              ("after, rules on", after, "on")):
    case_env = dict(env, XDG_CONFIG_HOME=os.path.join(work, config),
                    XDG_STATE_HOME=os.path.join(work, config))
    options = ["--time-shift=1h", "--perms"] if config == "on" else []
    cases.append(("batch compare", what,
                  [program, "--compare", "-r", "-q"] + options + [left, right], case_env))
    saved = os.path.join(work, config, "left.kst")
    cases.append(("scripted run", what,
                  [program, "-q", "-r", "-c", "L=" + saved, left + "/", right + "/"], case_env))
times = {id(c): [] for c in cases}
cpu = {id(c): [] for c in cases}
def children_cpu():
    usage = resource.getrusage(resource.RUSAGE_CHILDREN)
    return usage.ru_utime + usage.ru_stime
def once(case):
    start, start_cpu = time.monotonic(), children_cpu()
    subprocess.run(case[2], env=case[3], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
                   cwd=work)
    return time.monotonic() - start, children_cpu() - start_cpu
for case in cases:
    once(case)
# Each round in an order of its own: what a case leaves behind (the scripted run's snapshot
# file in the page cache, reclaimed dentries) falls on a different case each time.
import random
shuffle = random.Random(21)
for _ in range(runs):
    for case in shuffle.sample(cases, len(cases)):
        wall, used = once(case)
        times[id(case)].append(wall)
        cpu[id(case)].append(used)
# Wall time is what the user waits for; on a shared machine the processor time (user and
# system, all threads) is the steadier measure of the work done.
print()
print("| Run | Case | Wall, median | Wall, range | Wall against before | CPU, median | CPU against before |")
print("|---|---|---|---|---|---|---|")
wall_medians = {(c[0], c[1]): statistics.median(times[id(c)]) for c in cases}
cpu_medians = {(c[0], c[1]): statistics.median(cpu[id(c)]) for c in cases}
for case in cases:
    key = (case[0], case[1])
    base = (case[0], "before")
    t = times[id(case)]
    print(f"| {case[0]} | {case[1]} | {wall_medians[key]:.3f} s | {min(t):.3f} to {max(t):.3f} s | "
          f"{wall_medians[key] / wall_medians[base]:.3f} | {cpu_medians[key]:.2f} s | "
          f"{cpu_medians[key] / cpu_medians[base]:.3f} |")
EOF
echo "Load average at the end: $(cut -d' ' -f1-3 /proc/loadavg)"
