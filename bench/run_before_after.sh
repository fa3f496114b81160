#!/bin/sh
# Two builds of Kestrin timed against each other on the same trees, interleaved, warm cache:
# what a change to the comparison rules costs the whole scripted run and the batch compare.
#
#   bench/run_before_after.sh BEFORE_KESTRIN AFTER_KESTRIN [N]     (N files a side, default 1000000)
#
# The trees are make_trees.py's (about 5% of the files differing, --name-pad 12). Each round
# runs, in this order,
#   scripted before, scripted after       kestrin -q -r -c L=FILE LEFT RIGHT (offscreen)
#   compare before, compare after         kestrin --compare --no-settings -r -q LEFT RIGHT
# after one untimed round; RUNS rounds (default 5) give the median wall time of each and the
# after/before ratio. Both builds get settings of their own (XDG_CONFIG_HOME in the work
# folder), the defaults. The load average at the start is printed with the figures.
#
# Environment: TREES (default /work/bench-before-after; removed at the end unless
# KEEP_TREES=1), RUNS (default 5).
set -eu

here=$(cd "$(dirname "$0")" && pwd)
before=$(realpath "$1")
after=$(realpath "$2")
size=${3:-1000000}
runs=${RUNS:-5}
trees=${TREES:-/work/bench-before-after}
for binary in "$before" "$after"; do
    [ -x "$binary" ] || { echo "no $binary" >&2; exit 1; }
done

mkdir -p "$trees/config"
[ -d "$trees/$size/left" ] || python3 "$here/make_trees.py" "$size" "$trees/$size" --name-pad 12
echo "load average at the start: $(cut -d' ' -f1-3 /proc/loadavg); $(nproc) cores"

python3 - "$runs" "$trees" "$trees/$size/left" "$trees/$size/right" "$before" "$after" <<'EOF'
import os, statistics, subprocess, sys, time
runs, work, left, right, before, after = int(sys.argv[1]), *sys.argv[2:]
env = dict(os.environ, XDG_CONFIG_HOME=os.path.join(work, "config"), QT_QPA_PLATFORM="offscreen")
def scripted(binary):
    return [binary, "-q", "-r", "-c", "L=" + os.path.join(work, "snapshot.kst"), left, right]
def compare(binary):
    return [binary, "--compare", "--no-settings", "-r", "-q", left, right]
cases = [("scripted before", scripted(before)), ("scripted after", scripted(after)),
         ("compare before", compare(before)), ("compare after", compare(after))]
times = {name: [] for name, _ in cases}
for round_ in range(runs + 1):
    for name, command in cases:
        start = time.monotonic()
        subprocess.run(command, env=env, cwd=work, stdout=subprocess.DEVNULL,
                       stderr=subprocess.DEVNULL)
        if round_ > 0:  # the first round warms the caches
            times[name].append(time.monotonic() - start)
median = {name: statistics.median(t) for name, t in times.items()}
print("| run | before (median) | after (median) | after / before | after, all runs |")
print("|---|---|---|---|---|")
for what in ("scripted", "compare"):
    b, a = median[what + " before"], median[what + " after"]
    spread = ", ".join("%.2f" % t for t in times[what + " after"])
    print("| %s | %.3f s | %.3f s | %.3f | %s |" % (what, b, a, a / b, spread))
EOF

[ "${KEEP_TREES:-0}" = 1 ] || rm -rf "$trees"
