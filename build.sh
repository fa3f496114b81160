#!/bin/sh
# Builds Kestrin on Debian 12, installing the Debian packages it needs when they are missing.
#   ./build.sh run [options] [LEFT [RIGHT]]   build (release) and start Kestrin
#   ./build.sh test                           build with AddressSanitizer and
#                                             UndefinedBehaviorSanitizer, warnings as
#                                             errors, and run every test
#   ./build.sh fuzz [SECONDS]                 build the fuzzers in the test build and run
#                                             each for SECONDS (default 600)
set -eu
cd "$(dirname "$0")"

PACKAGES="cmake ninja-build g++ pkg-config qt6-base-dev qt6-svg-dev libgl-dev libgtest-dev
libgmock-dev libbenchmark-dev clang clang-format libclang-rt-14-dev rsync time bc
desktop-file-utils appstream xvfb xauth libglib2.0-bin python3"

install_missing_packages() {
    missing=""
    for package in $PACKAGES; do
        if ! dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q "install ok installed"; then
            missing="$missing $package"
        fi
    done
    [ -z "$missing" ] && return 0
    echo "Installing Debian packages:$missing"
    sudo=""
    [ "$(id -u)" -eq 0 ] || sudo="sudo"
    $sudo env DEBIAN_FRONTEND=noninteractive apt-get update -q
    # shellcheck disable=SC2086
    $sudo env DEBIAN_FRONTEND=noninteractive apt-get install -y -q --no-install-recommends $missing
}

jobs=$(nproc 2>/dev/null || echo 2)

configure_and_build() {
    dir=$1
    shift
    cmake -S . -B "$dir" -G Ninja "$@"
    cmake --build "$dir" -j "$jobs"
}

command=${1:-}
[ $# -gt 0 ] && shift
case "$command" in
run)
    install_missing_packages
    configure_and_build build -DCMAKE_BUILD_TYPE=Release -DKESTRIN_TESTS=OFF -DKESTRIN_BENCH=OFF
    exec ./build/kestrin "$@"
    ;;
test)
    install_missing_packages
    configure_and_build build-test -DCMAKE_BUILD_TYPE=Debug -DKESTRIN_SANITIZE=ON -DKESTRIN_WERROR=ON
    export QT_QPA_PLATFORM=offscreen
    export ASAN_OPTIONS="detect_leaks=0:abort_on_error=1"
    export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1"
    cd build-test
    ctest --output-on-failure -j "$jobs" --timeout 600
    ;;
fuzz)
    install_missing_packages
    cmake -S . -B build-test -G Ninja -DCMAKE_BUILD_TYPE=Debug -DKESTRIN_SANITIZE=ON -DKESTRIN_WERROR=ON
    cmake --build build-test -j "$jobs" --target kestrin_fuzzers
    seconds=${1:-600}
    cd build-test
    KESTRIN_FUZZ_SECONDS=$seconds ctest -L fuzz --output-on-failure -j "$jobs" --timeout $((seconds + 300))
    ;;
*)
    echo "usage: $0 run [kestrin arguments] | $0 test | $0 fuzz [SECONDS]" >&2
    exit 2
    ;;
esac
