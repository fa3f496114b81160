#!/bin/sh
# Builds Kestrin on Debian 12, installing the Debian packages it needs when they are missing.
#   ./build.sh run [options] [LEFT [RIGHT]]   build (release) and start Kestrin
#   ./build.sh test                           build with AddressSanitizer and
#                                             UndefinedBehaviorSanitizer, warnings as
#                                             errors, and run every test; then build
#                                             the release configuration with the tests
#                                             (warnings as errors) and run them again;
#                                             then build the floors below the dialogs
#                                             with ThreadSanitizer and run their tests
#   ./build.sh fuzz [SECONDS]                 build the fuzzers in the test build and run
#                                             each for SECONDS (default 600)
set -eu
cd "$(dirname "$0")"

# The fonts are for the tests: users have many, and the lists' column widths follow them.
PACKAGES="cmake ninja-build g++ pkg-config qt6-base-dev qt6-svg-dev libgl-dev libgtest-dev
libgmock-dev libbenchmark-dev libssl-dev libsqlite3-dev clang clang-format libclang-rt-14-dev libtsan2 rsync time bc
desktop-file-utils appstream xvfb xauth libglib2.0-bin python3
fonts-noto-mono fonts-urw-base35 fonts-droid-fallback"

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

run_suite_in() {
    dir=$1
    shift
    (cd "$dir" && ctest --output-on-failure -j "$jobs" --timeout 600 "$@")
}

# The sanitizers see memory faults that the optimised build only sometimes shows.
run_sanitized_suite() {
    configure_and_build build-test -DCMAKE_BUILD_TYPE=Debug -DKESTRIN_SANITIZE=ON -DKESTRIN_WERROR=ON
    ASAN_OPTIONS="detect_leaks=0:abort_on_error=1" \
        UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1" run_suite_in build-test
}

# The configuration users build: some warnings (GCC's -Wrestrict) and some faults (a write into
# a dead stack frame) appear only when the compiler optimises.
run_optimised_suite() {
    configure_and_build build-release-test -DCMAKE_BUILD_TYPE=Release -DKESTRIN_TESTS=ON \
        -DKESTRIN_WERROR=ON
    # The fuzzers are clang's own build, the same in both: they run once, in the first.
    run_suite_in build-release-test -LE fuzz
}

# The floors below the dialogs (platform without its widgets, engine, workers, snapshot, core)
# and their test programs, built with ThreadSanitizer in build-tsan; any report fails the run.
# Only their suites run here (ctest -L by folder): the window suite (tests/ui) and the runs of
# the kestrin program (scripted runs, session end, batch compare) link Qt Widgets, and Qt is
# not built for ThreadSanitizer, so it could not see the hand-overs inside Qt's widgets and
# event loop and would report races that are not there. The lower floors hand work across
# Qt's event loop only through the platform's window messages, which tell ThreadSanitizer of
# each hand-over (platform/Window.cpp); so none of their tests needs to stay out.
run_thread_sanitizer_tests() {
    cmake -S . -B build-tsan -G Ninja -DCMAKE_BUILD_TYPE=Debug -DKESTRIN_TSAN=ON \
        -DKESTRIN_WERROR=ON -DKESTRIN_BENCH=OFF
    cmake --build build-tsan -j "$jobs" --target test_platform test_engine test_workers \
        test_snapshot test_core
    # A kernel that randomises more address bits than this ThreadSanitizer knows makes it stop
    # at start; without address randomisation it runs. Where that cannot be switched off (a
    # container's seccomp), the run goes on as it is.
    norandom=""
    if setarch "$(uname -m)" -R true 2> /dev/null; then
        norandom="setarch $(uname -m) -R"
    fi
    (
        cd build-tsan
        # shellcheck disable=SC2086
        QT_QPA_PLATFORM=offscreen TSAN_OPTIONS="halt_on_error=1:exitcode=66:second_deadlock_stack=1" \
            $norandom ctest --output-on-failure -j "$jobs" --timeout 600 \
            -L '^(platform|engine|workers|snapshot|core)$'
    )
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
    export QT_QPA_PLATFORM=offscreen
    run_sanitized_suite
    run_optimised_suite
    run_thread_sanitizer_tests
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
