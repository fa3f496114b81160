#!/bin/sh
# What a sync plan costs the batch compare: kestrin --compare -r -q beside the same compare
# writing the Mirror's script (--plan=mirror -o FILE), warm cache, on the trees of
# bench/make_trees.py (about 5% of the files differing) and on identical trees.
#
#   bench/run_plan_bench.sh [N ...]        (default: 1000000)
#
# The two commands run in turn, A B A B (so that a change in the machine's load falls on
# both), RUNS times each after one warm-up round; the median wall time of each is shown, and
# the plan's time as a share of the compare's.
#
# Environment: BUILD (a Release build directory with kestrin, default build-rel), TREES (where
# the trees are made, default /work/bench-trees; removed at the end unless KEEP_TREES=1),
# MEAN_SIZE (mean file size in bytes, default 64: the compare reads no content), RUNS (timed
# runs of each, default 5).
set -eu

here=$(cd "$(dirname "$0")" && pwd)
repo=$(dirname "$here")
build=${BUILD:-$repo/build-rel}
trees=${TREES:-/work/bench-trees}
mean=${MEAN_SIZE:-64}
runs=${RUNS:-5}
kestrin="$build/kestrin"
[ "$#" -gt 0 ] || set -- 1000000
sizes="$*"
[ -x "$kestrin" ] || { echo "no $kestrin: build the target kestrin in Release first" >&2; exit 1; }
# A batch compare reads the stored settings; the benchmark uses the defaults.
export XDG_CONFIG_HOME="$trees/config"
mkdir -p "$trees"
script="$trees/plan.sh"

# Runs the commands RUNS times, round after round; prints each one's median seconds.
measure() {
    python3 - "$runs" "$@" <<'PY'
import statistics, subprocess, sys, time
runs = int(sys.argv[1])
commands = sys.argv[2:]
times = {c: [] for c in commands}
def once(command):
    start = time.monotonic()
    subprocess.run(["sh", "-c", command], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    return time.monotonic() - start
for command in commands:  # warm-up round: the page cache and the dentry cache
    once(command)
for _ in range(runs):
    for command in commands:
        times[command].append(once(command))
for command in commands:
    print("%.3f" % statistics.median(times[command]))
PY
}

printf '%-9s %-10s %10s %10s %8s %8s\n' N trees compare plan "plan/cmp" lines
for n in $sizes; do
    for kind in differing identical; do
        out="$trees/plan-$n"
        flag=
        if [ "$kind" = identical ]; then
            out="$out-identical"
            flag=--identical
        fi
        [ -d "$out/left" ] || python3 "$here/make_trees.py" "$n" "$out" --mean-size "$mean" \
            $flag >/dev/null
        # The trees just written are on disk before the timing: otherwise the plan's one flush
        # of its script waits for the file system to write them out.
        sync
        results=$(measure "$kestrin --compare -r -q '$out/left' '$out/right'" \
            "$kestrin --compare -r -q --plan=mirror -o '$script' '$out/left' '$out/right'")
        lines=$(sed -n '/^set -x$/,$p' "$script" | tail -n +2 | wc -l)
        c=$(echo "$results" | sed -n 1p)
        p=$(echo "$results" | sed -n 2p)
        python3 -c "print('%-9s %-10s %10s %10s %8.3f %8d' % ('$n', '$kind', '$c', '$p', $p / $c, $lines))"
    done
done

[ "${KEEP_TREES:-0}" = 1 ] || rm -rf "$trees"/plan-*
