#!/bin/sh
# The end of the session, in real processes: a signal ends the run once, without the exit
# question, whatever the window is doing, and the end-of-run values are saved exactly once.
#   - a run from a script interrupted by Ctrl-C (SIGINT) while it compares: exit 1, one line
#     on its standard error, no snapshot and no temporary file (offscreen);
#   - in a real window under Xvfb (where the exit question would really wait), SIGTERM when
#     idle with ConfirmExit on, SIGTERM during a long refresh, and SIGTERM while a question
#     box is open: each ends with exit 0 and UsageCounter raised by exactly 1.
# Without xvfb-run the window cases are skipped (exit 77).
#   session_end.sh KESTRIN-BINARY
set -u
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/bin" "$work/small" "$work/big" "$work/run"
cp "$1" "$work/bin/kestrin"
kestrin="$work/bin/kestrin"
printf 'alpha' > "$work/small/a.txt"
# Sparse files compared byte by byte with themselves: a refresh that runs for many seconds
# without taking any room on the disk.
for n in 1 2 3 4 5 6 7 8 9 10 11 12 13 14 15 16 17 18 19 20 21 22 23 24 25 26 27 28 29 30; do
    truncate -s 1G "$work/big/f$n"
done
unset DISPLAY WAYLAND_DISPLAY
export XDG_CONFIG_HOME="$work/config" XDG_STATE_HOME="$work/state" XDG_CACHE_HOME="$work/cache"
# The sanitizers' leak report would turn every exit code into 1.
export ASAN_OPTIONS="${ASAN_OPTIONS:+$ASAN_OPTIONS:}detect_leaks=0"
ini="$work/config/Brenvale/Kestrin.ini"
cd "$work/run" || exit 1

failures=0
fail() {
    echo "FAIL $case: $*" >&2
    failures=$((failures + 1))
}

settings() {
    mkdir -p "$(dirname "$ini")"
    printf '[Settings]\nUsageCounter=5\nConfirmExit=1\nDisplayLogo=1\nCheckByteByByte=%s\n' \
        "$1" > "$ini"
}

usage_counter() {
    sed -n 's/^UsageCounter=//p' "$ini"
}

# Starts the command in the background with its pid in $work/pid; its exit code lands in
# $work/code.
start() {
    rm -f "$work/pid" "$work/code"
    (
        "$@" > "$work/stdout" 2> "$work/stderr"
        echo $? > "$work/code"
    ) &
    tries=0
    while [ ! -s "$work/pid" ] && [ $tries -lt 100 ]; do
        sleep 0.1
        tries=$((tries + 1))
    done
}

# Waits for the run to end; a run still there after 20 seconds hangs.
ended_with() {
    tries=0
    while [ ! -f "$work/code" ] && [ $tries -lt 200 ]; do
        sleep 0.1
        tries=$((tries + 1))
    done
    if [ ! -f "$work/code" ]; then
        fail "still running 20 seconds after the signal"
        kill -KILL "$(cat "$work/pid")" 2> /dev/null
        wait
        return 1
    fi
    code=$(cat "$work/code")
    [ "$code" -eq "$1" ] || fail "exit code $code, not $1"
}

with_pid() {
    sh -c 'echo $$ > "$0"; exec "$@"' "$work/pid" "$@"
}

case=scripted_interrupt
settings 1
start with_pid env QT_QPA_PLATFORM=offscreen "$kestrin" -q -c "$work/run/out.kst" \
    "$work/big/" "$work/big/"
sleep 3
kill -INT "$(cat "$work/pid")"
ended_with 1
grep -q "SIGINT" "$work/stderr" || fail "no line about SIGINT on the terminal"
leftovers=$(find "$work/run" -name '*.kst' -o -name '.kestrin-snapshot-*')
[ -z "$leftovers" ] || fail "left $leftovers"

if ! command -v xvfb-run > /dev/null 2>&1; then
    echo "xvfb-run is missing: the window cases are skipped" >&2
    [ "$failures" -eq 0 ] || exit 1
    exit 77
fi

# case | byte-by-byte | left directory | right directory
while read -r case bytes left right; do
    settings "$bytes"
    start xvfb-run -a -s "-screen 0 1280x1024x24" sh -c 'echo $$ > "$0"; exec "$@"' "$work/pid" \
        env QT_QPA_PLATFORM=xcb "$kestrin" "$left" "$right"
    sleep 4
    kill -TERM "$(cat "$work/pid")"
    ended_with 0
    counter=$(usage_counter)
    [ "$counter" = 6 ] || fail "UsageCounter is $counter, not 6"
done << CASES
idle_with_exit_question 0 $work/small/ $work/small/
during_a_long_refresh 1 $work/big/ $work/big/
with_a_question_open 0 $work/missing/ $work/small/
CASES

[ "$failures" -eq 0 ]
