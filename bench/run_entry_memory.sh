#!/bin/sh
# Peak resident memory of the whole scripted run beside the entries it holds.
#
#   bench/run_entry_memory.sh LEFT RIGHT [RUNS]
#
# Runs `kestrin -q -r -c L=FILE LEFT RIGHT` (scan both trees, compare, save the left list,
# exit) RUNS times (default 3) under /usr/bin/time and prints each run's wall time and peak
# resident set, and that peak divided by the entries of one side (files and directories of
# LEFT), the memory the program holds before its first scan included. Environment: BUILD (a
# Release build directory with the program, default build-rel). Make the trees with
#   python3 bench/make_trees.py 100000 OUT --mean-size 0
set -eu

here=$(cd "$(dirname "$0")" && pwd)
repo=$(dirname "$here")
build=${BUILD:-$repo/build-rel}
program="$build/kestrin"
[ "$#" -ge 2 ] || { echo "usage: $0 LEFT RIGHT [RUNS]" >&2; exit 2; }
left=$(cd "$1" && pwd)
right=$(cd "$2" && pwd)
runs=${3:-3}
[ -x "$program" ] || { echo "no $program: build the target kestrin in Release first" >&2; exit 1; }

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
entries=$(find "$left" -mindepth 1 | wc -l)
# The program's settings and output files stay out of the user's own.
export XDG_CONFIG_HOME="$work/config" XDG_STATE_HOME="$work/state" QT_QPA_PLATFORM=offscreen
echo "entries per side: $entries"
i=0
while [ "$i" -lt "$runs" ]; do
    /usr/bin/time -f '%e %M' -o "$work/time" \
        "$program" -q -r -c "L=$work/left.kst" "$left/" "$right/" >/dev/null 2>&1
    read -r seconds kib <"$work/time"
    echo "run $((i + 1)): ${seconds} s, peak RSS $((kib / 1024)) MiB," \
        "$((kib * 1024 / entries)) bytes per entry per side"
    i=$((i + 1))
done
