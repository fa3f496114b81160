#!/bin/sh
# Kestrin run from a script, without a display (DISPLAY and WAYLAND_DISPLAY unset): one table
# of runs, each with its fixture, the exit code it must end with, the words its standard error
# (the terminal: the error file beside the program must hold them as well) or, marked "out:",
# its standard output must show, and the snapshot file it must leave ("-": no snapshot file
# and no temporary file at all; "NAME:TEXT": the file NAME, holding TEXT).
#   scripted_runs.sh KESTRIN-BINARY
set -u
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
chmod 755 "$work"
mkdir -p "$work/bin" "$work/tree/sub" "$work/locked/open" "$work/locked/closed" "$work/config"
# A copy of the program of its own, so that its error file is this run's alone.
cp "$1" "$work/bin/kestrin"
printf 'alpha' > "$work/tree/a.txt"
printf 'beta' > "$work/tree/sub/b.txt"
printf 'gamma' > "$work/locked/open/c.txt"
printf 'delta' > "$work/locked/closed/d.txt"
# Root's own folder, closed to everyone else: the unprivileged run cannot list it.
chmod 700 "$work/locked/closed"
chmod 755 "$work/locked" "$work/locked/open"
# Snapshots whose directory line lacks the final "/": one names a sibling that shares the
# root's name as a prefix, the other only a file inside the root.
mkdir -p "$work/cs/L" "$work/cs/Lx"
printf 'alpha' > "$work/cs/L/a.txt"
printf 'victim' > "$work/cs/Lx/victim.txt"
entry() { printf '"%s",%s,5,2000/01/02,03:04:05,32,0,N\r\n' "$1" "$2"; }
{
    printf '* x\r\n\r\n"%s"\r\n' "$work/cs/L"
    entry "$work/cs/L/a.txt" $(( ${#work} + 6 ))
    entry "$work/cs/Lx/victim.txt" $(( ${#work} + 7 ))
} > "$work/cs/prefix.snap"
{
    printf '* x\r\n\r\n"%s"\r\n' "$work/cs/L"
    entry "$work/cs/L/a.txt" $(( ${#work} + 6 ))
} > "$work/cs/noslash.snap"
P="$work/cs/"
unset DISPLAY WAYLAND_DISPLAY QT_QPA_PLATFORM
# The sanitizers' leak report would turn every exit code into 1.
export ASAN_OPTIONS="${ASAN_OPTIONS:+$ASAN_OPTIONS:}detect_leaks=0"
export XDG_CONFIG_HOME="$work/config" XDG_STATE_HOME="$work/config" XDG_CACHE_HOME="$work/cache"

T="$work/tree/"
L="$work/locked/"
M="$work/missing"

failures=0
fail() {
    echo "FAIL $name: $*" >&2
    failures=$((failures + 1))
}

# As an unprivileged user, for whom the permission bits count (the tests run as root).
can_run_unprivileged() {
    [ "$(id -u)" -eq 0 ] && command -v setpriv > /dev/null 2>&1
}

run_row() {
    run="$work/run-$name"
    mkdir -p "$run"
    failed_before=$failures
    errfile="$work/bin/kestrin.err"
    rm -f "$errfile"
    prefix=""
    if [ "$fixture" = locked ]; then
        if ! can_run_unprivileged; then
            echo "skip $name: needs root and setpriv" >&2
            return
        fi
        chown 65534:65534 "$run"
        prefix="setpriv --reuid=65534 --regid=65534 --clear-groups"
        errfile="$run/state/kestrin/kestrin.err"
    fi
    (
        cd "$run" || exit 99
        eval "set -- $arguments"
        XDG_STATE_HOME="$run/state" XDG_CONFIG_HOME="$run/config" HOME="$run" \
            timeout 60 $prefix "$work/bin/kestrin" "$@" > "$run/stdout" 2> "$run/stderr"
    )
    code=$?
    [ "$code" -eq "$exit" ] || fail "exit code $code, not $exit"
    if [ "$words" != - ]; then
        case "$words" in
        out:*) grep -qF -- "${words#out:}" "$run/stdout" || fail "'${words#out:}' not on stdout" ;;
        *)
            grep -qF -- "$words" "$run/stderr" || fail "'$words' not on the terminal's stderr"
            grep -qF -- "$words" "$errfile" 2> /dev/null || fail "'$words' not in the error file"
            ;;
        esac
    fi
    if [ "$file" = - ]; then
        leftovers=$(find "$work" -name '*.kst' -o -name '.kestrin-snapshot-*')
        [ -z "$leftovers" ] || fail "left a file: $leftovers"
    else
        holds=""
        case "$file" in *:*) holds=${file#*:} file=${file%%:*} ;; esac
        grep -q "took snapshot on" "$run/$file" 2> /dev/null || fail "no snapshot $file"
        [ -z "$holds" ] || grep -qF -- "$holds" "$run/$file" || fail "$file without $holds"
    fi
    if [ "$failures" -ne "$failed_before" ]; then
        sed "s/^/    $name: /" "$run/stderr" >&2
    fi
    rm -rf "$run"
}

# name | fixture | exit | words | file | arguments
while IFS='|' read -r name fixture exit words file arguments; do
    name=$(echo $name)
    [ -z "$name" ] && continue
    fixture=$(echo $fixture)
    exit=$(echo $exit)
    words=$(echo "$words" | sed 's/^ *//; s/ *$//')
    file=$(echo $file)
    run_row
done << 'TABLE'
short_help_is_help      | tree   | 0 | out:Usage: kestrin           | -       | -h
illegal_option          | tree   | 2 | illegal option -- Z          | -       | -Z "$T" "$T"
no_display_no_work      | tree   | 2 | no display                   | -       | "$T" "$T"
empty_save_name         | tree   | 1 | no snapshot file name        | -       | -c '' "$T" "$T"
save_name_missing       | tree   | 1 | option requires an argument -- c | -   | "$T" "$T" -c
failed_load_saves_none  | tree   | 1 | could not be loaded - No such file | - | -q -p "L=$M.kst" -c out.kst "$T" "$T"
side_without_directory  | tree   | 1 | left side has no directory   | -       | -b -q -c out.kst
save_cannot_create      | tree   | 1 | Unable to create snapshot file | -     | -q -c "$M/out.kst" "$T" "$T"
unlistable_passed_over  | locked | 0 | cannot be listed - Permission denied | out.kst | -q -r -c out.kst "$L" "$L"
plain_save              | tree   | 0 | -                            | out.kst | -q -r -c out.kst "$T" "$T"
root_prefix_refused     | tree   | 1 | could not be loaded - invalid internal format | - | -q -r -p "R=${P}prefix.snap" -c R=out.kst "$T" "$T"
root_without_slash      | tree   | 0 | -                            | out.kst:/cs/L/-noslash.snap" | -q -r -p "R=${P}noslash.snap" -c R=out.kst "$T" "$T"
TABLE

# Started without standard output: the output file holds its first line only (a descriptor
# the program opened would otherwise take number 1, and what it writes there would land in
# the file).
name=closed_standard_output
run="$work/run-$name"
mkdir -p "$run"
rm -f "$work/bin/kestrin.out"
(
    cd "$run" || exit 99
    XDG_STATE_HOME="$run/state" XDG_CONFIG_HOME="$run/config" HOME="$run" \
        timeout 60 "$work/bin/kestrin" -q -r -c out.kst "$T" "$T" > /dev/null 2>&1 >&-
)
code=$?
[ "$code" -eq 0 ] || fail "exit code $code, not 0"
[ "$(cat "$work/bin/kestrin.out")" = "'stdout' from kestrin:" ] ||
    fail "kestrin.out holds more than its first line: $(od -c "$work/bin/kestrin.out" | head -3)"
grep -q "took snapshot on" "$run/out.kst" 2> /dev/null || fail "no snapshot out.kst"
rm -rf "$run"

# A target that cannot be replaced (a FIFO) is written in place, as a shell redirection does.
name=fifo_target_written_in_place
run="$work/run-$name"
mkdir -p "$run"
mkfifo "$run/pipe"
cat "$run/pipe" > "$run/got" &
reader=$!
(
    cd "$run" || exit 99
    XDG_STATE_HOME="$run/state" XDG_CONFIG_HOME="$run/config" HOME="$run" \
        timeout 60 "$work/bin/kestrin" -q -r -c "L=$run/pipe" "$T" "$T" > /dev/null 2>&1
)
code=$?
[ "$code" -eq 0 ] || fail "exit code $code, not 0"
if [ -p "$run/pipe" ]; then
    wait "$reader"
    grep -q "took snapshot on" "$run/got" || fail "the reader got no snapshot"
else
    fail "the FIFO was replaced by a file"
    kill "$reader" 2> /dev/null
    wait "$reader"
fi
leftovers=$(find "$run" -name '.kestrin-snapshot-*')
[ -z "$leftovers" ] || fail "left a file: $leftovers"
rm -rf "$run"

[ "$failures" -eq 0 ]
