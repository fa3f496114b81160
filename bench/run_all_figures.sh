#!/bin/sh
# Every figure that bench/README.md states, measured again at this commit, one section after
# another, each with the load average at its start.
#
#   bench/run_all_figures.sh [BUILD_DIR]      (a Release build, default build-rel)
#
# It builds what it needs in BUILD_DIR (kestrin, treecast and the bench_* programs; configure
# it with -DCMAKE_BUILD_TYPE=Release -DKESTRIN_TESTS=OFF), makes the trees it needs under
# FIGURES (default /work/bench-trees/figures) when they are missing, and removes each section's
# trees once the section is measured (KEEP_TREES=1 keeps them for the next run: more than 50 GB
# in all, for a 1,000,000-file tree with content takes 4 KiB a file on ext4). It calls the existing scripts with the
# sizes the README states, interleaved where they compare (they run A B A B themselves),
# median of RUNS (default 5), and bench/run_bytes_bench.sh and bench/run_floor_bench.sh where
# they exist. The whole output, also written to OUT (default FIGURES/figures-COMMIT.md),
# begins with the commit and the machine.
#
# Left out unless FULL=1 (each takes several minutes more): the run_scan_bench.sh figures at
# 1,000,000 files of 1 KiB a side (the tree is made anew each time, the byte check reads 2 GB
# through cat and the scan). Not measured again at all, for they compare with code that is
# gone: the "before" columns of run_entry_memory.sh and of the copy benchmark's tables, and
# run_before_after.py's table (it needs a build of commit 085053f: BEFORE=DIR runs it) and
# run_rules_bench.sh (RULES_BEFORE=DIR, a build of the commit before the difference rules).
# BASE_BUILD=DIR (a Release build of an earlier commit, with kestrin and a bench_window_refresh
# built from this commit's bench source) adds that build to the floor, first-rows and byte
# comparison runs, interleaved.
#
# On the first run the trees take most of the time; with them made, about 30 minutes on a
# quiet 15-core machine.
set -eu

here=$(cd "$(dirname "$0")" && pwd)
repo=$(dirname "$here")
build=$(cd "${1:-$repo/build-rel}" && pwd)
figures=${FIGURES:-/work/bench-trees/figures}
runs=${RUNS:-5}
commit=$(git -C "$repo" rev-parse --short HEAD)
out=${OUT:-$figures/figures-$commit.md}
keep=${KEEP_TREES:-0}
mkdir -p "$figures"
# The scripts called keep or remove their trees as this run does.
export RUNS="$runs" BUILD="$build" KEEP_TREES="$keep"

cmake --build "$build" -j 8 --target kestrin treecast bench_entryset bench_copy \
    bench_refresh_headless bench_window_refresh bench_scan >&2

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
export XDG_CONFIG_HOME="$work/config" XDG_STATE_HOME="$work/state" XDG_CACHE_HOME="$work/cache"
export QT_QPA_PLATFORM=offscreen

section() {
    echo
    echo "## $*"
    echo
    echo "commit $commit; load average at the start: $(cut -d' ' -f1-3 /proc/loadavg)"
    echo
}

# trees N DIR [make_trees options]: DIR/left and DIR/right, made once for these arguments.
trees() {
    n=$1
    dir=$2
    shift 2
    if [ ! -f "$dir/.made" ] || [ "$(cat "$dir/.made")" != "$n $*" ]; then
        rm -rf "$dir"
        python3 "$here/make_trees.py" "$n" "$dir" "$@" >&2
        echo "$n $*" >"$dir/.made"
    fi
}

# done DIR...: the section's trees are measured; they go unless kept.
done_with() {
    [ "$keep" = 1 ] || rm -rf "$@"
}

# Google Benchmark's median over RUNS repetitions, counters included.
median_of_runs() {
    "$@" --benchmark_repetitions="$runs" --benchmark_report_aggregates_only=true 2>/dev/null |
        grep -E '_median|^-|^Benchmark' || true
}

{
    echo "# Figures at commit $commit"
    echo
    echo "$(nproc) cores, $(uname -m), kernel $(uname -r), $(findmnt -n -o FSTYPE -T "$figures")" \
        "file system; Release build in $build; median of $runs runs unless said otherwise."

    section "Entry sets (bench_entryset)"
    median_of_runs "$build/bench/bench_entryset"

    section "The whole scripted run's memory (run_entry_memory.sh), 100,000 files a side"
    trees 100000 "$figures/n100000" --mean-size 0
    "$here/run_entry_memory.sh" "$figures/n100000/left" "$figures/n100000/right" "$runs"

    section "Copying marked rows (bench_copy)"
    median_of_runs "$build/bench/bench_copy" "$figures/copy"

    trees 1000000 "$figures/n1000000" --mean-size 0
    for n in 100000 1000000; do
        section "Refresh without a window (bench_refresh_headless), $n files a side"
        for filter in BM_Refresh BM_FillLists; do
            median_of_runs "$build/bench/bench_refresh_headless" "$figures/n$n/left" \
                "$figures/n$n/right" --benchmark_filter="$filter" --benchmark_min_time=0.01
        done
    done
    if [ -x "$here/run_floor_bench.sh" ]; then
        section "The walk beside the machine's floor (run_floor_bench.sh), 1000000 files a side"
        BASE="${BASE_BUILD:-}" "$here/run_floor_bench.sh" "$figures/n1000000/left" \
            "$figures/n1000000/right"
        section "The walk alone by walkers a side (bench_scan BM_Walk), 1000000 files a side"
        "$build/bench/bench_scan" "$figures/n1000000/left" "$figures/n1000000/right" \
            --benchmark_filter=BM_Walk --benchmark_repetitions="$runs" \
            --benchmark_report_aggregates_only=true 2>/dev/null | grep '_median' || true
    fi
    if [ -n "${RULES_BEFORE:-}" ]; then
        section "The difference rules against the commit before them (run_rules_bench.sh)," \
            "1000000 files a side"
        "$here/run_rules_bench.sh" "$RULES_BEFORE" "$build" "$figures/n1000000/left" \
            "$figures/n1000000/right"
    fi
    done_with "$figures/n100000" "$figures/n1000000"

    for n in 100000 1000000; do
        trees "$n" "$figures/frame-n$n" --mean-size 16
        section "Refresh in the main window (bench_window_refresh), $n files a side," \
            "one line a process, Headless and Window in turn"
        i=0
        while [ "$i" -lt "$runs" ]; do
            for filter in Headless Window; do
                "$build/bench/bench_window_refresh" "$figures/frame-n$n/left" \
                    "$figures/frame-n$n/right" --benchmark_filter="$filter" 2>/dev/null |
                    grep '^BM_' || true
            done
            i=$((i + 1))
        done
        if [ "$n" = 1000000 ] && [ -n "${BASE_BUILD:-}" ]; then
            section "First rows and the scripted run against $BASE_BUILD (run_window_rows.sh)," \
                "$n files a side"
            "$here/run_window_rows.sh" "$BASE_BUILD" "$build" "$figures/frame-n$n/left" \
                "$figures/frame-n$n/right"
        fi
        if [ "$n" = 1000000 ]; then
            section "Refresh in the main window on a loaded machine (run_window_loaded.sh)," \
                "$n files a side"
            "$here/run_window_loaded.sh" "$figures/frame-n$n/left" "$figures/frame-n$n/right"
        fi
        done_with "$figures/frame-n$n"
    done

    section "The whole run beside find and rsync (run_bar.sh)"
    TREES="$figures/bar" WINDOW=1 OUT="$work/bar.md" "$here/run_bar.sh" "$build" >/dev/null
    cat "$work/bar.md"

    section "Scanning and comparing two trees (run_scan_bench.sh), best of $runs"
    scan_sizes="100000"
    [ "${FULL:-0}" = 1 ] && scan_sizes="100000 1000000"
    # shellcheck disable=SC2086
    TREES="$figures/scan" "$here/run_scan_bench.sh" $scan_sizes
    TREES="$figures/scan" MEAN_SIZE=262144 "$here/run_scan_bench.sh" 4000

    section "Batch compare (run_compare_bench.sh)"
    TREES="$figures/compare" "$here/run_compare_bench.sh" 100000 1000000

    if [ -x "$here/run_bytes_bench.sh" ]; then
        # BYTES_TREES may name ready-made identical trees (4 KiB mean) of 100,000 and 1,000,000
        # files: DIR-n100000 and DIR-n1000000.
        bytes=${BYTES_TREES:-$figures/bytes}
        for n in 100000 1000000; do
            [ -n "${BYTES_TREES:-}" ] || trees "$n" "$bytes-n$n" --mean-size 4096 --identical
            section "The byte comparison (run_bytes_bench.sh), $n identical pairs of 4 KiB mean"
            BEFORE="${BASE_BUILD:+$BASE_BUILD/kestrin}" "$here/run_bytes_bench.sh" \
                "$bytes-n$n/left" "$bytes-n$n/right"
            [ -n "${BYTES_TREES:-}" ] || done_with "$bytes-n$n"
        done
    fi

    section "Ten million entries a side (run_ten_million.sh)"
    SNAPSHOTS="$figures/snapshots" KEEP="$keep" "$here/run_ten_million.sh" "$runs"

    section "Moved and renamed files (run_moves_bench.sh)"
    if [ ! -f "$figures/moves-n1000000/.moved" ]; then
        trees 1000000 "$figures/moves-n1000000" --mean-size 64 --identical
        python3 "$here/make_moves.py" "$figures/moves-n1000000" >&2
        touch "$figures/moves-n1000000/.moved"
    fi
    "$here/run_moves_bench.sh" "$figures/moves-n1000000"
    done_with "$figures/moves-n1000000"

    section "A sync plan's cost in the batch compare (run_plan_bench.sh)"
    TREES="$figures/plan" "$here/run_plan_bench.sh" 1000000

    section "Content hashing and the hash cache (run_hash_bench.sh)"
    TREES="$figures/hash" "$here/run_hash_bench.sh" 100000

    if [ -n "${BEFORE:-}" ]; then
        section "This commit against the one before this round of work (run_before_after.py)"
        python3 "$here/run_before_after.py" "$BEFORE" "$build" "$figures" --rounds "$runs" \
            --sizes 100000
    fi

    echo
    echo "load average at the end: $(cut -d' ' -f1-3 /proc/loadavg)"
} 2>&1 | tee "$out"

if [ "$keep" = 0 ]; then
    rm -rf "${figures:?}"
fi
