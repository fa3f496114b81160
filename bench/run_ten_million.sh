#!/bin/sh
# The batch compare and the scripted run on two snapshot files a side, at 1,000,000 and
# 10,000,000 files a side: time and peak memory, and how they grow from the smaller size.
#
#   bench/run_ten_million.sh [RUNS]
#
# The snapshots are made by bench/make_snapshots.py (the shape of make_trees.py's trees,
# empty files, about 5% differing) under SNAPSHOTS (default
# /work/bench-trees/save25-snapshots/nN), unless they are there already; 10,000,000 a side
# take 1.2 GB a file, and the scripted run writes a third file of that size into a temporary
# folder. Then, after one untimed run of each, RUNS rounds (default 5) run in turn
#     kestrin --compare -r -q LEFT.kst RIGHT.kst
#     kestrin -q -r -p LEFT.kst -p R=RIGHT.kst -c L=OUT.kst DIR/ DIR/   (load, compare, save, exit)
# at each size, and the median wall time and peak resident set (GNU time) are printed with
# the peak's bytes per entry per side (the peak over the entries of both sides, which are
# held at once) and the 10M/1M ratios. Environment: BUILD (a Release
# build directory with the program, default build-rel), SIZES (default "1000000 10000000"),
# KEEP=0 to remove the snapshots at the end.
set -eu

here=$(cd "$(dirname "$0")" && pwd)
repo=$(dirname "$here")
build=${BUILD:-$repo/build-rel}
program="$build/kestrin"
runs=${1:-5}
sizes=${SIZES:-"1000000 10000000"}
snapshots=${SNAPSHOTS:-/work/bench-trees/save25-snapshots}
[ -x "$program" ] || { echo "no $program: build the target kestrin in Release first" >&2; exit 1; }

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
export XDG_CONFIG_HOME="$work/config" XDG_STATE_HOME="$work/state" QT_QPA_PLATFORM=offscreen

for n in $sizes; do
    dir="$snapshots/n$n"
    if [ ! -s "$dir/right.kst" ]; then
        python3 "$here/make_snapshots.py" "$n" "$dir" >&2
    fi
done

# case SIZE NAME: one timed run, appended to $work/NAME-SIZE as "seconds kib".
run_case() {
    dir="$snapshots/n$1"
    case $2 in
    compare) set -- "$program" --compare -r -q "$dir/left.kst" "$dir/right.kst" ;;
    script)
        # The sides' folders only stand behind the snapshots loaded into them.
        set -- "$program" -q -r -p "$dir/left.kst" -p "R=$dir/right.kst" -c "L=$work/out.kst" \
            "$dir/" "$dir/"
        ;;
    esac
    /usr/bin/time -f '%e %M' -o "$work/time" "$@" >/dev/null 2>&1 || true
    rm -f "$work/out.kst"
}

median() { sort -n | awk '{v[NR]=$1} END{print v[int((NR+1)/2)]}'; }

echo "commit $(git -C "$repo" rev-parse --short HEAD), $(nproc) cores, load average at the start: $(cut -d' ' -f1-3 /proc/loadavg)"
for n in $sizes; do
    for name in compare script; do
        run_case "$n" "$name"
    done
done
i=0
while [ "$i" -lt "$runs" ]; do
    for n in $sizes; do
        for name in compare script; do
            run_case "$n" "$name"
            tail -n 1 "$work/time" >>"$work/$name-$n"
        done
    done
    i=$((i + 1))
done

echo "| Files a side | entries a side | case | median time | median peak RSS | bytes per entry per side |"
echo "|---|---|---|---|---|---|"
for n in $sizes; do
    entries=$(($(wc -l <"$snapshots/n$n/left.kst") - 3))
    for name in compare script; do
        seconds=$(cut -d' ' -f1 "$work/$name-$n" | median)
        kib=$(cut -d' ' -f2 "$work/$name-$n" | median)
        echo "$n $name $seconds $kib" >>"$work/medians"
        echo "| $n | $entries | $name | $seconds s | $((kib / 1024)) MiB | $((kib * 1024 / (2 * entries))) |"
    done
done
set -- $sizes
if [ "$#" -ge 2 ]; then
    for name in compare script; do
        awk -v small="$1" -v large="$2" -v name="$name" '
            $2 == name && $1 == small { t1 = $3; m1 = $4 }
            $2 == name && $1 == large { t2 = $3; m2 = $4 }
            END { printf "%s: %s / %s files a side, time %.2f times, peak memory %.2f times\n",
                  name, large, small, t2 / t1, m2 / m1 }' "$work/medians"
    done
fi
echo "load average at the end: $(cut -d' ' -f1-3 /proc/loadavg)"
if [ "${KEEP:-1}" = 0 ]; then
    for n in $sizes; do rm -rf "${snapshots:?}/n$n"; done
fi
