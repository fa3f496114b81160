#!/bin/sh
# Content hashing beside sha256sum, and the hash cache, on one tree, warm page cache.
#
#   bench/run_hash_bench.sh [N]        (default: 100000)
#
# The left tree of bench/make_trees.py with N files, a hashed snapshot of it (treecast /S /H),
# then, interleaved round after round (so that a change in the machine's load falls on all),
# RUNS times each after one warm-up round, the median wall time of:
#   yardstick     find DIR -type f -print0 | xargs -0 -P15 -n 64 sha256sum
#   treecast      treecast DIR - /S /H
#   bytes         kestrin --compare -r -q --bytes --no-cache DIR SNAPSHOT
#   cached        kestrin --compare -r -q --bytes DIR SNAPSHOT   (the hash cache warm)
#   plain         kestrin --compare -r -q DIR SNAPSHOT           (no content check)
# and the hashing rates in bytes per second, as ratios to the yardstick's; cached / plain.
#
# Environment: BUILD (a Release build directory with kestrin and treecast, default
# build-release-test), TREES (where the tree is made, default /work/bench-trees; removed at the
# end unless KEEP_TREES=1), MEAN_SIZE (mean file size in bytes, default 16384), RUNS (timed runs
# of each, default 5).
set -eu

here=$(cd "$(dirname "$0")" && pwd)
repo=$(dirname "$here")
build=${BUILD:-$repo/build-release-test}
trees=${TREES:-/work/bench-trees}
mean=${MEAN_SIZE:-16384}
runs=${RUNS:-5}
n=${1:-100000}
kestrin="$build/kestrin"
treecast="$build/treecast/treecast"
for program in "$kestrin" "$treecast"; do
    [ -f "$program" ] && [ -x "$program" ] || { echo "no $program: build kestrin and treecast in Release" >&2; exit 1; }
done
for tool in sha256sum xargs find python3; do
    command -v "$tool" >/dev/null || { echo "$tool is missing" >&2; exit 1; }
done
# The stored checks are the defaults; the cache is the benchmark's own.
export XDG_CONFIG_HOME="$trees/hash-config" XDG_CACHE_HOME="$trees/hash-cache"

out="$trees/hash-$n"
[ -d "$out/left" ] || python3 "$here/make_trees.py" "$n" "$out" --mean-size "$mean" \
    --identical >/dev/null
dir="$out/left"
snapshot="$out/left.kst"
"$treecast" "$dir" "$snapshot" /S /H >/dev/null
rm -rf "$XDG_CACHE_HOME"
# Files settle for two seconds before the cache keeps their hashes; make_trees.py is older.
sleep 3
"$kestrin" --compare -r -q --bytes "$dir" "$snapshot" || { echo "the tree differs" >&2; exit 1; }

python3 - "$runs" "$dir" \
    "find '$dir' -type f -print0 | xargs -0 -P15 -n 64 sha256sum" \
    "'$treecast' '$dir' - /S /H" \
    "'$kestrin' --compare -r -q --bytes --no-cache '$dir' '$snapshot'" \
    "'$kestrin' --compare -r -q --bytes '$dir' '$snapshot'" \
    "'$kestrin' --compare -r -q '$dir' '$snapshot'" <<'EOF'
import os, statistics, subprocess, sys, time
runs, tree, *commands = sys.argv[1:]
names = ["yardstick", "treecast", "bytes", "cached", "plain"]
files = size = 0
for folder, _, fs in os.walk(tree):
    files += len(fs)
    size += sum(os.lstat(os.path.join(folder, f)).st_size for f in fs)
times = {name: [] for name in names}
def once(command):
    start = time.monotonic()
    done = subprocess.run(["sh", "-c", command], stdout=subprocess.DEVNULL)
    if done.returncode != 0:
        sys.exit(f"failed ({done.returncode}): {command}")
    return time.monotonic() - start
for command in commands:  # warm-up: the page cache, the dentry cache, the hash cache
    once(command)
for _ in range(int(runs)):
    for name, command in zip(names, commands):
        times[name].append(once(command))
median = {name: statistics.median(times[name]) for name in names}
print(f"{files} files, {size} bytes")
for name in names:
    rate = size / median[name] / 2**20
    print(f"{name:10s} {median[name]:8.3f} s  {rate:9.1f} MiB/s  "
          f"{median['yardstick'] / median[name]:6.2f} x yardstick  "
          f"runs {' '.join('%.3f' % t for t in times[name])}")
print(f"cached / plain: {median['cached'] / median['plain']:.2f}")
EOF

[ "${KEEP_TREES:-0}" = 1 ] || rm -rf "$out" "$XDG_CACHE_HOME" "$XDG_CONFIG_HOME"
