#!/bin/sh
# Fails when a C++ source of the project drifts from .clang-format. The formatter is Debian 12's
# clang-format 14; another version may format some constructs differently.
set -eu
top=$1
formatter=${2:-clang-format}
cd "$top"
if git rev-parse --is-inside-work-tree >/dev/null 2>&1; then
    files=$(git ls-files '*.cpp' '*.h')
else
    files=$(find . -path ./build -prune -o -path './build-*' -prune -o \( -name '*.cpp' -o -name '*.h' \) -print)
fi
# shellcheck disable=SC2086
"$formatter" --dry-run --Werror $files
