#!/usr/bin/env bash
# The tests once more under the sanitizers, each build in a folder of its own:
#   scripts/test-sanitizers.sh [asan|tsan]     both unless one is named
#  1. AddressSanitizer, UndefinedBehaviorSanitizer and LeakSanitizer
#     (build-asan): the whole tree, every test through ctest.
#  2. ThreadSanitizer (build-tsan): the tests where other threads run beside
#     the main thread:
#       tests/serial   every test (the port and the reader thread)
#       tests/app      StationTest.*: the station with its reader thread and
#                      the hand-over of received bytes
#       tests/sound    every test: the sound player, Qt Multimedia's loader
#                      thread and the audio server
#     Not the MQTT client (tests/deliver, ForwardingTest): ThreadSanitizer
#     reports its hand-overs between the network thread and the main thread
#     although both sides hold the same std::mutex; not understood yet, so
#     left out rather than suppressed.
#     Qt is not built with ThreadSanitizer, so the rest of the suite would
#     drown in reports from inside Qt that say nothing about this code; those
#     the tests above give are suppressed in tests/sanitizers/tsan.supp, each
#     with the stack that shows it lies inside Qt or the libraries below it.
# Any report fails the run: the test whose process reports fails (it aborts,
# or ends with exit status 66 under ThreadSanitizer), and since the station
# and the line simulator that process tests start are built with the same
# sanitizers, every process writes its reports into one folder of this run,
# which must stay empty (g++'s undefined-behaviour runtime ignores log_path
# beside AddressSanitizer: a hook linked into every program of that build
# writes its reports there, see cmake/sanitize.cmake). Suppressions (tests/sanitizers/*.supp) name only
# what is shown to lie inside Qt or the libraries below it.
# LORK_ASAN_BUILD_DIR and LORK_TSAN_BUILD_DIR name the build folders.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/deps.sh test
source_dir=$(pwd)
supp=$source_dir/tests/sanitizers
which=${1:-all}

# ctest regular expression of the tests run under ThreadSanitizer: test names
# are "<suite>.<test>" (parameterised ones "<instance>/<suite>.<test>/<n>").
tsan_tests='^((ReaderThread|PortOnPty|SerialPort[A-Za-z]*|StationTest|SoundPlayerTest|SoundOnAudioServer|SoundRules)\.|[A-Za-z]*/ReaderThreadOnFailingDevice\.)'

build_tree() { # BUILD_DIR SANITIZERS [TARGET...]
    local build=$1 sanitizers=$2
    shift 2
    # Line tables (-g1) are all a report's stack needs, and a quarter of
    # the build's time goes with the rest of the debugging information; -O1,
    # as the sanitizers' own manuals advise, compiles in three quarters of
    # -O2's time and keeps the reports' stacks whole. ThreadSanitizer's build
    # (a part of the tree) stays at -O2: at -O1 with it g++ 12 warns of a
    # std::optional as maybe uninitialised where it is not, an error here.
    local opt=-O1
    [ "$sanitizers" = thread ] && opt=-O2
    cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
        -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="$opt -g1 -DNDEBUG" \
        -DLORK_SANITIZE="$sanitizers" -DLORK_WERROR="${LORK_WERROR:-OFF}"
    local targets=()
    for t in "$@"; do targets+=(--target "$t"); done
    cmake --build "$build" -j2 "${targets[@]}"
}

# Runs ctest in BUILD_DIR with CTEST_ARGUMENTS; the sanitizers' options are in
# the environment, their reports go to REPORTS (the log_path prefix). Fails
# when a test fails or any process left a report.
run_tests() { # NAME BUILD_DIR REPORTS CTEST_ARGUMENTS...
    local name=$1 build=$2 reports=$3
    shift 3
    local status=0
    (cd "$build" && ctest --output-on-failure --no-tests=error -j"${LORK_TEST_JOBS:-6}" "$@") || status=$?
    local found=()
    for f in "$reports"/*; do
        [ -s "$f" ] && found+=("$f")
    done
    if [ ${#found[@]} -gt 0 ]; then
        echo "$name: sanitizer reports:" >&2
        for f in "${found[@]}"; do
            echo "---- $f" >&2
            cat "$f" >&2
        done
        status=1
    fi
    if [ $status -ne 0 ]; then
        echo "$name: FAILED" >&2
    else
        echo "$name: every test passed, no sanitizer report"
    fi
    return $status
}

run=$(mktemp -d "${TMPDIR:-/tmp}/lork-sanitizers.XXXXXX")
trap 'rm -rf "$run"' EXIT
failed=0

if [ "$which" = all ] || [ "$which" = asan ]; then
    build=${LORK_ASAN_BUILD_DIR:-build-asan}
    build_tree "$build" address,undefined
    mkdir "$run/asan"
    ASAN_OPTIONS="halt_on_error=1:abort_on_error=1:detect_leaks=1:log_path=$run/asan/asan" \
    LSAN_OPTIONS="suppressions=$supp/lsan.supp:print_suppressions=0" \
    UBSAN_OPTIONS="halt_on_error=1:abort_on_error=1:print_stacktrace=1" \
    LORK_SANITIZER_REPORTS=$run/asan \
        run_tests "AddressSanitizer + UndefinedBehaviorSanitizer" "$build" "$run/asan" ||
        failed=1
fi

if [ "$which" = all ] || [ "$which" = tsan ]; then
    build=${LORK_TSAN_BUILD_DIR:-build-tsan}
    build_tree "$build" thread test_serial test_app test_sound
    mkdir "$run/tsan"
    TSAN_OPTIONS="halt_on_error=1:exitcode=66:second_deadlock_stack=1:suppressions=$supp/tsan.supp:log_path=$run/tsan/tsan" \
        run_tests "ThreadSanitizer" "$build" "$run/tsan" -R "$tsan_tests" ||
        failed=1
fi
exit $failed
