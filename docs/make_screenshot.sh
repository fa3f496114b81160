#!/bin/sh
# Renders the main window after a refresh of two demo trees into docs/screenshot.png, the
# same window with the left path field's folder completion open into docs/path-fields.png,
# a first start (no folders chosen yet, the lists' hint) into docs/first-start.png, and the
# main window once more in a dark palette (KESTRIN_PALETTE=dark) into docs/screenshot-dark.png.
#
#   docs/make_screenshot.sh [BUILD_DIR]      (default: build)
#
# Builds kestrin, makes a Left and a Right demo tree and a private settings folder, then runs
# `kestrin LEFT RIGHT` on a virtual X server (xvfb-run). KESTRIN_SCREENSHOT=FILE makes the
# window grab itself into FILE once the first list fill has ended, and the program end.
set -eu

here=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-"$here/build"}
out="$here/docs/screenshot.png"

if ! command -v xvfb-run >/dev/null 2>&1 || ! command -v xauth >/dev/null 2>&1; then
    apt-get install -y xvfb xauth
fi
if [ ! -f "$build/CMakeCache.txt" ]; then
    cmake -S "$here" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release
fi
cmake --build "$build" --target kestrin

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
left="$work/Projects"
right="$work/Backup/Projects"

# file TREE PATH CONTENT TIME: a file with its content and last-write time.
file() {
    mkdir -p "$(dirname "$1/$2")"
    printf '%s' "$3" >"$1/$2"
    touch -d "$4" "$1/$2"
}
same() {
    file "$left" "$1" "$2" "$3"
    file "$right" "$1" "$2" "$3"
}

same "README.md" "Kestrin demo tree" "2024-03-01 09:15:00"
same "docs/manual.txt" "Chapter one. Chapter two." "2024-02-11 17:40:12"
same "src/main.cpp" "int main() { return 0; }" "2024-05-20 08:02:45"
same "src/parser.cpp" "parse();" "2024-05-19 19:31:05"
file "$left" "src/engine.cpp" "engine v2 with the new cache" "2024-06-02 14:22:31"
file "$right" "src/engine.cpp" "engine v1 with cache" "2024-05-28 10:05:09"
file "$left" "src/engine.h" "struct Engine;" "2024-05-01 11:00:00"
file "$right" "src/engine.h" "struct Engine; // moved" "2024-05-01 11:00:00"
file "$left" "src/notes.txt" "todo" "2024-06-03 16:45:50"
file "$right" "assets/logo.png" "PNG......" "2024-01-09 12:00:00"
same "assets/icon.svg" "<svg/>" "2024-01-09 12:00:00"
file "$left" "build.log" "ok" "2024-06-04 07:30:00"
file "$right" "build.log" "ok" "2024-05-30 07:30:00"
file "$right" "old/draft.txt" "draft" "2023-12-24 18:00:00"
same "data/table.csv" "a,b,c" "2024-04-04 04:04:04"
file "$left" "data/big.bin" "0123456789012345678901234567890123456789" "2024-04-10 10:10:10"
file "$right" "data/big.bin" "01234567890123456789" "2024-04-10 10:10:10"
for dir in "$left" "$right"; do
    for d in docs src assets data; do mkdir -p "$dir/$d"; done
done
find "$left" "$right" -type d -exec touch -d "2024-06-01 12:00:00" {} +

mkdir -p "$work/config/Brenvale"
cat >"$work/config/Brenvale/Kestrin.ini" <<INI
[Settings]
ConfirmExit=0
DisplayLogo=0
IncludeSubdirsAtStart=1
wp.flags=0
INI

# shoot FILE [ARGS...]: one run with a fresh copy of the settings above.
shoot() {
    shot=$1
    shift
    rm -rf "$work/run" "$shot"
    cp -r "$work/config" "$work/run"
    XDG_CONFIG_HOME="$work/run" XDG_STATE_HOME="$work/run" KESTRIN_SCREENSHOT="$shot" \
        xvfb-run -a -s "-screen 0 1280x800x24" "$build/kestrin" "$@"
    test -s "$shot"
    echo "wrote $shot"
}

shoot "$out" "$left" "$right"
# KESTRIN_SCREENSHOT_TYPE: typed into the left path field, with the completion open.
KESTRIN_SCREENSHOT_TYPE="$work/Backup/Projects/d" shoot "$here/docs/path-fields.png" "$left" "$right"
shoot "$here/docs/first-start.png"
KESTRIN_PALETTE=dark shoot "$here/docs/screenshot-dark.png" "$left" "$right"
