#!/bin/sh
# The window's refresh on a loaded machine: bench_window_refresh's Window case while as many
# busy processes as there are cores spin beside it, so the user-interface thread competes for
# every core the way it does while a build or another scan runs.
#
#   bench/run_window_loaded.sh LEFT RIGHT
#
# Environment: BUILD (a Release build directory with bench/bench_window_refresh, default
# build-rel), RUNS (processes of the benchmark, one line each, default 5), SPINNERS (busy
# processes, default the number of cores).
set -eu

here=$(cd "$(dirname "$0")" && pwd)
repo=$(dirname "$here")
build=${BUILD:-$repo/build-rel}
runs=${RUNS:-5}
spinners=${SPINNERS:-$(nproc)}
[ "$#" -ge 2 ] || { echo "usage: $0 LEFT RIGHT" >&2; exit 2; }
bench="$build/bench/bench_window_refresh"
[ -x "$bench" ] || { echo "no $bench: build bench_window_refresh in Release first" >&2; exit 1; }

work=$(mktemp -d)
pids=""
stop_spinners() {
    # shellcheck disable=SC2086
    [ -z "$pids" ] || kill $pids 2>/dev/null || true
    rm -rf "$work"
}
trap stop_spinners EXIT INT TERM
export XDG_CONFIG_HOME="$work/config" XDG_STATE_HOME="$work/state" QT_QPA_PLATFORM=offscreen

i=0
while [ "$i" -lt "$spinners" ]; do
    sh -c 'while :; do :; done' &
    pids="$pids $!"
    i=$((i + 1))
done
sleep 5 # the load average starts to show them
echo "$spinners busy processes; load at start: $(cut -d' ' -f1-3 /proc/loadavg)"
i=0
while [ "$i" -lt "$runs" ]; do
    "$bench" "$1" "$2" --benchmark_filter=Window 2>/dev/null | grep '^BM_' || true
    i=$((i + 1))
done
echo "load at the end: $(cut -d' ' -f1-3 /proc/loadavg)"
