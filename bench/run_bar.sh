#!/bin/sh
# The whole scripted run beside its peers, paired and interleaved, warm cache.
#
#   bench/run_bar.sh [--quick] [BUILD_DIR]      (BUILD_DIR: a Release build, default build-rel)
#
# For each size (files a side) it makes a Left and a Right tree with make_trees.py (about 1% of
# the files differing), then runs every case once untimed and RUNS rounds timed, the cases
# interleaved within each round (A B C D, A B C D, ...), and reports the median wall time and
# the peak resident memory of each (GNU time's %M: the largest process of the case):
#   kestrin  kestrin -q -r -c L=FILE LEFT RIGHT (offscreen, settings of its own)
#   find     one find LEFT RIGHT -printf '%s %T@ %m %p\n'
#   find2    two such finds in parallel, one per side
#   rsync    rsync -rn -i --delete LEFT/ RIGHT/ (as the batch compare's benchmark runs it)
# Then, on identical trees with content (BYTE_SIZES, MEAN_SIZE), the byte comparison:
#   kestrin  the same run with CheckByteByByte=1
#   compare  kestrin --compare -r -q --bytes LEFT RIGHT (the engine without the window program)
#   reader   pair_reader (bench/pair_reader.cpp, built here) with READER_THREADS threads
#   diff     diff -rq LEFT RIGHT
# and, when bench_window_refresh is built and WINDOW=1, its worst user-interface block.
# The machine's core count is printed with the figures; the markdown table goes to standard
# output and to OUT.
#
# Environment: SIZES (default "100000 1000000"; --quick: 20000), BYTE_SIZES (default: the first
# size), MEAN_SIZE (mean file size of the byte comparison, default 4096), RUNS (default 5),
# TREES (default /work/bench-bar; removed at the end unless KEEP_TREES=1), NAME_PAD (characters
# added to every file name, default 12, for paths of 60 to 90 bytes), READER_THREADS (default:
# the core count), WINDOW (1: also bench_window_refresh, default 0), OUT (default
# $TREES/bar.md).
#
# Another command joins by a function case_NAME (its arguments: LEFT RIGHT; the command line to
# time on standard output) and its name in SCAN_CASES or BYTE_CASES.
set -eu

here=$(cd "$(dirname "$0")" && pwd)
repo=$(dirname "$here")
quick=0
if [ "${1:-}" = "--quick" ]; then
    quick=1
    shift
fi
build=$(cd "${1:-$repo/build-rel}" && pwd)
if [ "$quick" = 1 ]; then
    sizes=${SIZES:-20000}
else
    sizes=${SIZES:-100000 1000000}
fi
byte_sizes=${BYTE_SIZES:-${sizes%% *}}
mean=${MEAN_SIZE:-4096}
runs=${RUNS:-5}
trees=${TREES:-/work/bench-bar}
pad=${NAME_PAD:-12}
cores=$(nproc)
reader_threads=${READER_THREADS:-$cores}
out=${OUT:-$trees/bar.md}
kestrin="$build/kestrin"

SCAN_CASES="kestrin find find2 rsync"
BYTE_CASES="kestrin compare reader diff"

for tool in /usr/bin/time rsync bc python3 c++; do
    command -v "$tool" >/dev/null || {
        echo "$tool is missing (Debian: time, rsync, bc, python3, g++)" >&2
        exit 1
    }
done
[ -x "$kestrin" ] || { echo "no $kestrin: build Kestrin in Release first" >&2; exit 1; }

mkdir -p "$trees"
work=$(mktemp -d "$trees/run.XXXXXX")
trap 'rm -rf "$work"' EXIT
reader="$work/pair_reader"
c++ -O2 -std=c++20 -pthread -o "$reader" "$here/pair_reader.cpp"

# ---- the cases: each prints the command line to time ----

# Kestrin with settings of its own, so that the user's settings neither count nor change.
kestrin_settings() { # CheckByteByByte value
    mkdir -p "$work/config/Brenvale"
    printf '[Settings]\nCheckByteByByte=%s\n' "$1" >"$work/config/Brenvale/Kestrin.ini"
}
case_kestrin() {
    echo "cd '$work' && XDG_CONFIG_HOME='$work/config' QT_QPA_PLATFORM=offscreen" \
        "'$kestrin' -q -r -c 'L=$work/snapshot.kst' '$1' '$2'"
}
case_find() { echo "find '$1' '$2' -printf '%s %T@ %m %p\n'"; }
case_find2() {
    echo "find '$1' -printf '%s %T@ %m %p\n' >/dev/null & find '$2' -printf '%s %T@ %m %p\n'; wait"
}
case_rsync() { echo "rsync -rn -i --delete '$1/' '$2/'"; }
# The engine alone, without the window program's start-up: the batch compare with --bytes.
case_compare() { echo "'$kestrin' --compare --no-settings -r -q --bytes '$1' '$2'"; }
case_reader() { echo "'$reader' '$1' '$2' $reader_threads"; }
case_diff() { echo "diff -rq '$1' '$2'"; }

# ---- measuring ----

# One timed run of a case: appends "case seconds peak_KiB" to the file SAMPLES.
measure() { # case LEFT RIGHT SAMPLES
    line=$("case_$1" "$2" "$3")
    start=$(date +%s.%N)
    if ! /usr/bin/time -f '%M' -o "$work/rss" sh -c "$line" >/dev/null 2>"$work/stderr"; then
        # diff answers 1 for trees that differ; any other case must succeed.
        [ "$1" = diff ] || { echo "case $1 failed: $line" >&2; cat "$work/stderr" >&2; exit 1; }
    fi
    end=$(date +%s.%N)
    echo "$1 $(echo "$end - $start" | bc) $(tail -n 1 "$work/rss")" >>"$4"
}

# One untimed round, then RUNS rounds with the cases interleaved.
measure_all() { # "CASES" LEFT RIGHT SAMPLES
    : >"$4"
    for c in $1; do measure "$c" "$2" "$3" "$work/warmup"; done
    round=0
    while [ "$round" -lt "$runs" ]; do
        for c in $1; do measure "$c" "$2" "$3" "$4"; done
        round=$((round + 1))
    done
}

median() { # case SAMPLES column -> the median of that column
    awk -v c="$1" -v k="$3" '$1 == c { print $k }' "$2" | sort -g |
        awk '{ v[NR] = $1 } END { if (NR % 2) print v[(NR + 1) / 2]; else print (v[NR / 2] + v[NR / 2 + 1]) / 2 }'
}
range() { # case SAMPLES -> "min-max" of the wall times
    awk -v c="$1" '$1 == c { print $2 }' "$2" | sort -g |
        awk 'NR == 1 { lo = $1 } { hi = $1 } END { printf "%.2f-%.2f", lo, hi }'
}
ratio() { printf '%.2f' "$(echo "$1 / $2" | bc -l)"; }
mib() { printf '%.0f' "$(echo "$1 / 1024" | bc -l)"; }

make_trees() { # N OUT [make_trees options]
    n=$1
    dir=$2
    shift 2
    if [ ! -f "$dir/.made" ] || [ "$(cat "$dir/.made")" != "$n $pad $*" ]; then
        python3 "$here/make_trees.py" "$n" "$dir" --name-pad "$pad" "$@" >/dev/null
        echo "$n $pad $*" >"$dir/.made"
    fi
}

path_lengths() { # TREE -> "mean min-max" of the files' full paths
    find "$1" -type f -printf '%p\n' |
        awk '{ l = length($0); s += l; if (!lo || l < lo) lo = l; if (l > hi) hi = l }
             END { printf "%.0f %d-%d", s / NR, lo, hi }'
}

# ---- the runs ----

report="$work/report.md"
{
    echo "Machine: $cores cores, $(uname -m), kernel $(uname -r)," \
        "$(findmnt -n -o FSTYPE -T "$trees") file system; load average at the start:" \
        "$(cut -d ' ' -f 1-3 /proc/loadavg). Median of $runs interleaved runs, warm cache."
    echo
    echo "| Files a side | entries (both sides) | path bytes (mean, range) | kestrin -q -r -c | find | 2 finds in parallel | rsync -rn -i --delete | kestrin / find | kestrin / 2 finds | peak RSS kestrin / find / 2 finds / rsync | kestrin bytes per entry per side |"
    echo "|---|---|---|---|---|---|---|---|---|---|---|"
} >"$report"

for n in $sizes; do
    dir="$trees/scan-n$n"
    echo "== $n files a side: making the trees" >&2
    make_trees "$n" "$dir" --mean-size 0
    l="$dir/left"
    r="$dir/right"
    entries=$(find "$l" "$r" -mindepth 1 | wc -l)
    lengths=$(path_lengths "$l")
    kestrin_settings 0
    echo "== $n files a side: $SCAN_CASES" >&2
    measure_all "$SCAN_CASES" "$l" "$r" "$work/scan-$n"
    s="$work/scan-$n"
    k=$(median kestrin "$s" 2)
    f=$(median find "$s" 2)
    f2=$(median find2 "$s" 2)
    rs=$(median rsync "$s" 2)
    krss=$(median kestrin "$s" 3)
    per_entry=$(printf '%.0f' "$(echo "$krss * 1024 / $entries" | bc -l)")
    printf '| %s | %s | %s (%s) | %.2f s (%s) | %.2f s | %.2f s | %.2f s | %s | %s | %s / %s / %s / %s MiB | %s |\n' \
        "$n" "$entries" "${lengths%% *}" "${lengths#* }" "$k" "$(range kestrin "$s")" "$f" "$f2" "$rs" \
        "$(ratio "$k" "$f")" "$(ratio "$k" "$f2")" "$(mib "$krss")" "$(mib "$(median find "$s" 3)")" \
        "$(mib "$(median find2 "$s" 3)")" "$(mib "$(median rsync "$s" 3)")" "$per_entry" >>"$report"
done

{
    echo
    echo "Byte comparison, identical trees (mean file size $mean bytes), the reader with $reader_threads threads:"
    echo
    echo "| Files a side | bytes (both sides) | kestrin, CheckByteByByte=1 | kestrin --compare --bytes | pair_reader | diff -rq | kestrin's rate of the reader's (run / --compare) | peak RSS kestrin / --compare / reader / diff |"
    echo "|---|---|---|---|---|---|---|---|"
} >>"$report"

for n in $byte_sizes; do
    dir="$trees/bytes-n$n"
    echo "== $n pairs with content: making the trees" >&2
    make_trees "$n" "$dir" --mean-size "$mean" --identical
    l="$dir/left"
    r="$dir/right"
    bytes=$(find "$l" "$r" -type f -printf '%s\n' | awk '{ s += $1 } END { printf "%d", s }')
    kestrin_settings 1
    echo "== $n pairs: $BYTE_CASES" >&2
    measure_all "$BYTE_CASES" "$l" "$r" "$work/bytes-$n"
    s="$work/bytes-$n"
    k=$(median kestrin "$s" 2)
    rd=$(median reader "$s" 2)
    c=$(median compare "$s" 2)
    printf '| %s | %s | %.2f s (%s) | %.2f s (%s) | %.2f s | %.2f s | %s / %s | %s / %s / %s / %s MiB |\n' \
        "$n" "$bytes" "$k" "$(range kestrin "$s")" "$c" "$(range compare "$s")" "$rd" \
        "$(median diff "$s" 2)" "$(ratio "$rd" "$k")" "$(ratio "$rd" "$c")" \
        "$(mib "$(median kestrin "$s" 3)")" "$(mib "$(median compare "$s" 3)")" \
        "$(mib "$(median reader "$s" 3)")" "$(mib "$(median diff "$s" 3)")" >>"$report"
done

window="$build/bench/bench_window_refresh"
if [ "${WINDOW:-0}" = 1 ] && [ -x "$window" ]; then
    {
        echo
        echo "| Files a side | worst user-interface block (bench_window_refresh) |"
        echo "|---|---|"
    } >>"$report"
    for n in $sizes; do
        echo "== $n files a side: bench_window_refresh" >&2
        dir="$trees/scan-n$n"
        worst=$(QT_QPA_PLATFORM=offscreen "$window" "$dir/left" "$dir/right" \
            --benchmark_filter=BM_WindowRefresh --benchmark_format=json 2>/dev/null |
            python3 -c 'import json, sys
runs = [b for b in json.load(sys.stdin)["benchmarks"] if "worst_ui_block_ms" in b]
print("%.0f" % max(b["worst_ui_block_ms"] for b in runs))')
        echo "| $n | $worst ms |" >>"$report"
    done
fi

cat "$report"
cp "$report" "$out"
echo "(written to $out)" >&2
if [ "${KEEP_TREES:-0}" != 1 ]; then
    for n in $sizes; do rm -rf "$trees/scan-n$n"; done
    for n in $byte_sizes; do rm -rf "$trees/bytes-n$n"; done
fi
