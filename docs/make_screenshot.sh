#!/bin/sh
# Renders the main window after a refresh of two demo trees into docs/screenshot.png, the
# same window with the left path field's folder completion open into docs/path-fields.png,
# a first start (no folders chosen yet, the lists' hint) into docs/first-start.png, and the
# main window once more in a dark palette (KESTRIN_PALETTE=dark) into docs/screenshot-dark.png,
# and the steps of the manual's first comparison into docs/walk-*.png.
#
#   docs/make_screenshot.sh [BUILD_DIR]      (default: build)
#
# Builds kestrin, makes a Left and a Right demo tree and a private settings folder, then runs
# `kestrin LEFT RIGHT` on a virtual X server (xvfb-run). KESTRIN_SCREENSHOT=FILE makes the
# window grab itself into FILE once the first list fill has ended, and the program end;
# KESTRIN_SCREENSHOT_COMMANDS runs commands by their numbers first (mark, copy, delete), each
# once the one before and its refresh have ended.
#
# The demo trees are made in $TMPDIR (default /tmp), and the drive trees in the pictures show
# that folder's other entries beside them: the committed pictures were made with TMPDIR=/srv, an
# empty folder, so that only the system's own folders show.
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

work=$(mktemp -d "${TMPDIR:-/tmp}/kestrin-demo.XXXXXX")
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

# trees: the two demo trees, made afresh (the walk-through's copy and delete change them).
trees() {
    rm -rf "$left" "$right"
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
}
trees

mkdir -p "$work/config/Brenvale"
cat >"$work/config/Brenvale/Kestrin.ini" <<INI
[Settings]
ConfirmExit=0
DisplayLogo=0
IncludeSubdirsAtStart=1
wp.flags=0
INI

# shoot FILE [ARGS...]: one run with a fresh copy of the settings above, and the lines of
# $settings added to them; its trash is in a data folder of its own.
settings=
shoot() {
    shot=$1
    shift
    rm -rf "$work/run" "$shot"
    cp -r "$work/config" "$work/run"
    ini="$work/run/Brenvale/Kestrin.ini"
    for line in $settings; do
        grep -v "^${line%%=*}=" "$ini" >"$ini.new" || true
        printf '%s\n' "$line" >>"$ini.new"
        mv "$ini.new" "$ini"
    done
    XDG_CONFIG_HOME="$work/run" XDG_STATE_HOME="$work/run" XDG_DATA_HOME="$work/run/data" \
        KESTRIN_SCREENSHOT="$shot" timeout 120 \
        xvfb-run -a -s "-screen 0 1280x800x24" "$build/kestrin" "$@"
    test -s "$shot"
    echo "wrote $shot"
    settings=
}

shoot "$out" "$left" "$right"
# KESTRIN_SCREENSHOT_TYPE: typed into the left path field, with the completion open.
KESTRIN_SCREENSHOT_TYPE="$work/Backup/Projects/d" shoot "$here/docs/path-fields.png" "$left" "$right"
shoot "$here/docs/first-start.png"
KESTRIN_PALETTE=dark shoot "$here/docs/screenshot-dark.png" "$left" "$right"

# The manual's first comparison, step by step.
settings=IncludeSubdirsAtStart=0 shoot "$here/docs/walk-top-level.png" "$left" "$right"
# Mark Newer Only (both sides), then Copy (F4) without its question.
KESTRIN_SCREENSHOT_COMMANDS="7018" shoot "$here/docs/walk-marked.png" "$left" "$right"
settings=ConfirmCopy=0 KESTRIN_SCREENSHOT_COMMANDS="7018 7004" \
    shoot "$here/docs/walk-copied.png" "$left" "$right"
trees
# Exclude Unique > Left, Mark Unique Only (so the right side's alone), Delete, then Exclude
# Unique > Left again: the right side's unique entries go to the run's trash.
settings=ConfirmDelete=0 KESTRIN_SCREENSHOT_COMMANDS="2122 7026 7005 2122" \
    shoot "$here/docs/walk-deleted.png" "$left" "$right"
ls -R "$work/run/data/Trash"
# old/ held nothing unmarked: it went to the trash as one item.
test -f "$work/run/data/Trash/info/old.trashinfo"
test -f "$work/run/data/Trash/files/old/draft.txt"
trees
# A snapshot of the left tree (saved without a display), then a day's work on the tree, then
# the snapshot (Left) against the tree as it is now (Right).
rm -rf "$work/snap"
cp -r "$work/config" "$work/snap"
env -u DISPLAY -u WAYLAND_DISPLAY XDG_CONFIG_HOME="$work/snap" XDG_STATE_HOME="$work/snap" \
    "$build/kestrin" -q -r -c "L=$work/Projects.kst" "$left"
file "$left" "docs/manual.txt" "Chapter one. Chapter two. Chapter three." "2024-06-05 09:12:40"
file "$left" "src/cache.cpp" "cache();" "2024-06-05 10:30:00"
rm "$left/src/notes.txt"
touch -d "2024-06-05 10:30:00" "$left/src"
shoot "$here/docs/walk-snapshot.png" -p "$work/Projects.kst" "$left" "$left"
