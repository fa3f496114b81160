#!/bin/sh
# The batch compare beside rsync and diff on the same trees, warm cache, and its byte
# comparison beside plain readers of the same pairs on identical trees.
#
#   bench/run_compare_bench.sh [N ...]        (default: 100000 1000000)
#
# For each N: the trees of bench/make_trees.py (about 5% of the files differing), then
#   kestrin --compare -r -q L R      rsync -rn -i --delete L/ R/      diff -rq L R
# run in turn (interleaved, so that a change in the machine's load falls on all three), RUNS
# times each after one warm-up round; the median wall time and the peak resident memory of
# each are shown, and kestrin's bytes of peak memory per entry per side. Then, on identical
# trees, kestrin --compare -r -q --bytes beside separate single-thread readers and one
# threaded reader of the same pairs (bench/run_bytes_bench.sh).
#
# Environment: BUILD (a Release build directory with kestrin, default build-rel), TREES (where
# the trees are made, default /work/bench-trees; removed at the end unless KEEP_TREES=1),
# MEAN_SIZE (mean file size in bytes, default 1024), RUNS (timed runs of each, default 5).
set -eu

here=$(cd "$(dirname "$0")" && pwd)
repo=$(dirname "$here")
build=${BUILD:-$repo/build-rel}
trees=${TREES:-/work/bench-trees}
mean=${MEAN_SIZE:-1024}
runs=${RUNS:-5}
kestrin="$build/kestrin"
[ "$#" -gt 0 ] || set -- 100000 1000000
sizes="$*"
[ -x "$kestrin" ] || { echo "no $kestrin: build the target kestrin in Release first" >&2; exit 1; }
for tool in rsync diff python3 bc /usr/bin/time; do
    command -v "$tool" >/dev/null || { echo "$tool is missing" >&2; exit 1; }
done
# A batch compare reads the stored checks; the benchmark uses the defaults.
export XDG_CONFIG_HOME="$trees/config"

# GNU time (/usr/bin/time, Debian package time) gives the peak resident memory.
# Runs each command of a round RUNS times, round after round, and prints one line per command:
# "median_seconds peak_rss_kib". The commands are given as separate arguments.
measure() {
    python3 - "$runs" "$@" <<'EOF'
import os, statistics, subprocess, sys, time
runs = int(sys.argv[1])
commands = sys.argv[2:]
times = {c: [] for c in commands}
peak = {c: 0 for c in commands}
# Peak memory by GNU time: a child of this process would inherit its high-water mark.
report = os.path.join(os.environ.get("TMPDIR", "/tmp"), "compare-bench-rss.%d" % os.getpid())
def once(command):
    start = time.monotonic()
    subprocess.run(["/usr/bin/time", "-f", "%M", "-o", report, "sh", "-c", command],
                   stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    seconds = time.monotonic() - start
    with open(report) as f:
        rss = int(f.read().split()[-1])
    os.unlink(report)
    return seconds, rss
for command in commands:  # warm-up round: the page cache and the dentry cache
    once(command)
for _ in range(runs):
    for command in commands:
        seconds, rss = once(command)
        times[command].append(seconds)
        peak[command] = max(peak[command], rss)
for command in commands:
    print("%.3f %d" % (statistics.median(times[command]), peak[command]))
EOF
}

# Files and the bytes of one side.
tree_counts() {
    python3 - "$1" <<'EOF'
import os, sys
files = dirs = size = 0
for folder, ds, fs in os.walk(sys.argv[1]):
    dirs += len(ds)
    files += len(fs)
    size += sum(os.lstat(os.path.join(folder, f)).st_size for f in fs)
print(files, dirs, size)
EOF
}

mkdir -p "$trees"
printf '%-9s %-10s %9s %9s %9s %8s %10s %10s %10s %9s\n' N entries kestrin rsync diff "k/rsync" \
    "k RSS KiB" "rsync KiB" "diff KiB" "B/entry"
for n in $sizes; do
    out="$trees/compare-$n"
    [ -d "$out/left" ] || python3 "$here/make_trees.py" "$n" "$out" --mean-size "$mean" >/dev/null
    set -- $(tree_counts "$out/left")
    entries=$(($1 + $2))
    results=$(measure "$kestrin --compare -r -q '$out/left' '$out/right'" \
        "rsync -rn -i --delete '$out/left/' '$out/right/'" \
        "diff -rq '$out/left' '$out/right'")
    k=$(echo "$results" | sed -n 1p)
    r=$(echo "$results" | sed -n 2p)
    d=$(echo "$results" | sed -n 3p)
    python3 - "$n" "$entries" $k $r $d <<'EOF'
import sys
n, entries, kt, krss, rt, rrss, dt, drss = sys.argv[1:]
entries = int(entries)
# Peak memory per entry per side: the two sides' sets are held at once.
per_entry = int(krss) * 1024 / (2 * entries)
print("%-9s %-10d %9s %9s %9s %8.2f %10s %10s %10s %9.0f" % (
    n, entries, kt, rt, dt, float(kt) / float(rt), krss, rrss, drss, per_entry))
EOF
done

# The byte comparison beside plain readers of the same pairs (run_bytes_bench.sh).
for n in $sizes; do
    out="$trees/compare-$n-identical"
    [ -d "$out/left" ] || python3 "$here/make_trees.py" "$n" "$out" --mean-size "$mean" \
        --identical >/dev/null
    echo
    echo "--bytes, $n identical pairs:"
    BUILD="$build" RUNS="$runs" WORK="$trees/bytes-$n" "$here/run_bytes_bench.sh" "$out/left" \
        "$out/right"
done

[ "${KEEP_TREES:-0}" = 1 ] || rm -rf "$trees"/compare-*
