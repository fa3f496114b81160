#!/bin/sh
# The batch compare's byte comparison beside plain readers of the same pairs, warm cache.
#
#   bench/run_bytes_bench.sh LEFT RIGHT
#
# One list of LEFT's files (find, sorted) is made outside the timing; then, after one untimed
# round, RUNS rounds (default 5) each run in turn (A B C ...), so that a change of load falls
# on all of them:
#   compare     kestrin --compare -r -q --bytes LEFT RIGHT (its own walk of both trees included)
#   separate    PROCS (default 15) pair_reader processes of one thread each, the list split
#               into PROCS consecutive parts, all started at once; the time until the last ends
#   threaded    one pair_reader process of PROCS threads over the whole list
#   before      (with BEFORE, another build's kestrin) the same batch compare with that kestrin
#   readersN-T  (for each N of READER_COUNTS, default none, and T of TABLES, default "own
#               shared") bench_contents_readers: Kestrin's reader pool alone over the list
# Prints the median and range of each, the load average at the start of each round, and
# compare / separate and compare / threaded. The readers take the list ready made: their
# times do not count a walk, the batch compare's does.
#
# Environment: BUILD (a Release build with kestrin and bench_contents_readers, default
# build-rel), BEFORE (a kestrin to compare with, default none), WORK (scratch folder, default
# /tmp/kestrin-bytes-bench), RUNS, PROCS, READER_COUNTS, TABLES.
set -eu

[ "$#" -eq 2 ] || { echo "usage: $0 LEFT RIGHT" >&2; exit 2; }
left=${1%/}
right=${2%/}
here=$(cd "$(dirname "$0")" && pwd)
repo=$(dirname "$here")
build=${BUILD:-$repo/build-rel}
work=${WORK:-/tmp/kestrin-bytes-bench}
runs=${RUNS:-5}
procs=${PROCS:-15}
counts=${READER_COUNTS:-}
tables=${TABLES:-own shared}
kestrin="$build/kestrin"
pool="$build/bench/bench_contents_readers"
[ -x "$kestrin" ] || { echo "no $kestrin: build the target kestrin in Release first" >&2; exit 1; }
if [ -n "$counts" ] && [ ! -x "$pool" ]; then
    echo "no $pool: build the target bench_contents_readers" >&2
    exit 1
fi

mkdir -p "$work"
export XDG_CONFIG_HOME="$work/config" # the stored checks of the user do not count
reader="$work/pair_reader"
c++ -O2 -std=c++20 -pthread -o "$reader" "$here/pair_reader.cpp"
(cd "$left" && find . -type f -printf '%P\n' | LC_ALL=C sort) > "$work/list"
(cd "$left" && find . -type f -printf '%s %P\n' | LC_ALL=C sort -k2) > "$work/sized"
rm -f "$work"/part.*
split -n "l/$procs" -d -a 3 "$work/list" "$work/part."
echo "pairs: $(wc -l < "$work/list"), bytes (both sides): $(du -sb "$left" "$right" | awk '{s += $1} END {print s}')"

before=${BEFORE:-}
case_compare() { "$kestrin" --compare -r -q --bytes "$left" "$right" > /dev/null || [ $? -le 1 ]; }
case_before() { "$before" --compare -r -q --bytes "$left" "$right" > /dev/null || [ $? -le 1 ]; }
case_separate() {
    for part in "$work"/part.*; do
        "$reader" --list "$part" "$left" "$right" 1 > "$part.out" &
    done
    wait
}
case_threaded() { "$reader" --list "$work/list" "$left" "$right" "$procs" > /dev/null; }
case_readers() { "$pool" "$work/sized" "$left" "$right" "$1" "$2" > /dev/null; }

cases="compare separate threaded"
[ -z "$before" ] || cases="$cases before"
for n in $counts; do
    for t in $tables; do
        cases="$cases readers$n-$t"
    done
done

run_case() {
    case "$1" in
    readers*)
        spec=${1#readers}
        case_readers "${spec%-*}" "${spec#*-}"
        ;;
    *) "case_$1" ;;
    esac
}

seconds() {
    start=$(date +%s.%N)
    run_case "$1"
    end=$(date +%s.%N)
    echo "$end - $start" | bc
}

results="$work/results"
: > "$results"
for round in $(seq 0 "$runs"); do
    [ "$round" -eq 0 ] || echo "round $round, load average: $(cut -d' ' -f1-3 /proc/loadavg)"
    for c in $cases; do
        s=$(seconds "$c")
        [ "$round" -eq 0 ] || echo "$c $s" >> "$results"
    done
done

python3 - "$results" $cases <<'EOF'
import statistics, sys
path, cases = sys.argv[1], sys.argv[2:]
times = {c: [] for c in cases}
for line in open(path):
    name, value = line.split()
    times[name].append(float(value))
median = {c: statistics.median(v) for c, v in times.items()}
print("| case | median | range |")
print("|---|---|---|")
for c in cases:
    print(f"| {c} | {median[c]:.3f} s | {min(times[c]):.3f}-{max(times[c]):.3f} |")
print(f"compare / separate: {median['compare'] / median['separate']:.2f}; "
      f"compare / threaded: {median['compare'] / median['threaded']:.2f}")
if "before" in median:
    print(f"before / separate: {median['before'] / median['separate']:.2f}; "
          f"before / threaded: {median['before'] / median['threaded']:.2f}")
EOF
