#!/bin/sh
# Runs Kestrin as a script would: offscreen, save a snapshot of the left side and exit, then
# load that snapshot into the right side and save the right side, which shows it.
#   cmdline_save_and_exit.sh KESTRIN-BINARY
set -eu
kestrin=$1
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/tree/sub" "$work/config" "$work/run"
printf 'alpha' > "$work/tree/a.txt"
printf 'beta' > "$work/tree/sub/b.txt"
cd "$work/run"
export QT_QPA_PLATFORM=offscreen XDG_CONFIG_HOME="$work/config" XDG_STATE_HOME="$work/config" XDG_CACHE_HOME="$work/cache"

timeout 60 "$kestrin" -r -q -c "$work/left.kst" "$work/tree/" "$work/tree/" || {
    echo "save and exit ended with $?" >&2
    exit 1
}
grep -q "took snapshot on" "$work/left.kst"
grep -q "^\"$work/tree/\"" "$work/left.kst"
grep -q "^\"$work/tree/sub/b.txt\",$(( ${#work} + 10 )),4," "$work/left.kst"
[ "$(grep -c ',0,[SN]' "$work/left.kst")" -eq 3 ]
[ "$(tail -c 2 "$work/left.kst" | od -An -c | tr -d ' ')" = '\r\n' ]

timeout 60 "$kestrin" -r -q -p "R=$work/left.kst" -c "R=$work/right.kst" "$work/tree/" "$work/tree/" || {
    echo "load, save and exit ended with $?" >&2
    exit 1
}
grep -q "^\"$work/tree/-left.kst\"" "$work/right.kst"
[ "$(grep -c ',0,[SN]' "$work/right.kst")" -eq 3 ]
