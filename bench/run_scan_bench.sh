#!/bin/sh
# Scan-and-compare benchmark beside find and rsync on the same trees, warm cache.
#
#   bench/run_scan_bench.sh [N ...]        (default: 100000 1000000)
#
# Environment: BUILD (a Release build directory with bench_scan, default build-rel),
# TREES (where the trees are made, default /work/bench-trees; removed at the end unless
# KEEP_TREES=1), MEAN_SIZE (mean file size in bytes, default 1024), RUNS (timed runs of each
# command, the best is shown, default 3).
set -eu

here=$(cd "$(dirname "$0")" && pwd)
repo=$(dirname "$here")
build=${BUILD:-$repo/build-rel}
trees=${TREES:-/work/bench-trees}
mean=${MEAN_SIZE:-1024}
runs=${RUNS:-3}
bench="$build/bench/bench_scan"
[ "$#" -gt 0 ] || set -- 100000 1000000
[ -x "$bench" ] || { echo "no $bench: build the target bench_scan in Release first" >&2; exit 1; }
command -v rsync >/dev/null || { echo "rsync is missing (apt-get install rsync)" >&2; exit 1; }

# Best wall time in seconds of `runs` runs of a command, after one untimed warm-up run.
best_time() {
    sh -c "$1" >/dev/null 2>&1
    best=""
    i=0
    while [ "$i" -lt "$runs" ]; do
        start=$(date +%s.%N)
        sh -c "$1" >/dev/null 2>&1
        end=$(date +%s.%N)
        t=$(echo "$end - $start" | bc)
        if [ -z "$best" ] || [ "$(echo "$t < $best" | bc)" = 1 ]; then best=$t; fi
        i=$((i + 1))
    done
    printf '%.3f' "$best"
}

# One benchmark of bench_scan: "real_seconds counter=value ..." from its JSON.
bench_run() {
    "$bench" "$1" "$2" --benchmark_filter="$3/" --benchmark_repetitions="$runs" \
        --benchmark_format=json 2>/dev/null |
        python3 -c '
import json, sys
runs = [b for b in json.load(sys.stdin)["benchmarks"] if b.get("run_type") == "iteration"]
best = min(runs, key=lambda b: b["real_time"])
keys = ("entries", "scan_s", "compare_s", "peak_rss_MiB", "compare_MiB_per_s", "bytes_compared")
print("%.3f" % (best["real_time"] / 1000.0),
      " ".join("%s=%g" % (k, best[k]) for k in keys if k in best))'
}

ratio() { printf '%.2f' "$(echo "$1 / $2" | bc -l)"; }

mkdir -p "$trees"
echo "machine: $(nproc) CPUs, $(findmnt -n -o FSTYPE -T "$trees") file system, kernel $(uname -r)"
df -h "$trees" | tail -1
for n in "$@"; do
    out="$trees/n$n"
    mkdir -p "$out"
    echo "== N = $n (mean file size $mean bytes)"
    python3 "$here/make_trees.py" "$n" "$out" --mean-size "$mean"
    l="$out/left"
    r="$out/right"
    find_s=$(best_time "find '$l' '$r' -printf '%s %T@ %m %p\n'")
    rsync_s=$(best_time "rsync -rn --itemize-changes --delete '$l/' '$r/'")
    set -- $(bench_run "$l" "$r" BM_ScanAndCompare)
    kes_s=$1
    shift
    echo "find:    ${find_s} s"
    echo "rsync:   ${rsync_s} s  (x$(ratio "$rsync_s" "$find_s") of find)"
    echo "kestrin: ${kes_s} s  (x$(ratio "$kes_s" "$find_s") of find)  $*"

    echo "-- byte comparison, identical trees"
    rm -rf "$r"
    cp -a "$l" "$r"
    bytes=$(find "$l" "$r" -type f -printf '%s\n' | awk '{ s += $1 } END { printf "%d", s }')
    cat_s=$(best_time "find '$l' '$r' -type f -print0 | xargs -0 cat")
    set -- $(bench_run "$l" "$r" BM_ScanAndCompareBytes)
    kesb_s=$1
    shift
    mib=$(echo "$bytes / 1048576" | bc -l)
    echo "cat:     ${cat_s} s  $(printf '%.0f' "$(echo "$mib / $cat_s" | bc -l)") MiB/s"
    echo "kestrin: ${kesb_s} s  $(printf '%.0f' "$(echo "$mib / $kesb_s" | bc -l)") MiB/s" \
        "(rate x$(ratio "$cat_s" "$kesb_s") of cat's)  $*"
    [ "${KEEP_TREES:-0}" = 1 ] || rm -rf "$out"
done
