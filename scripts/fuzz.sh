#!/usr/bin/env bash
# Builds the libFuzzer targets of fuzz/ with clang (AddressSanitizer and
# UndefinedBehaviorSanitizer included) and runs each for a bounded time:
#   scripts/fuzz.sh [SECONDS]      SECONDS a target, 20 unless given
# Every target starts from a copy of its seed corpus fuzz/corpus/<target>/,
# so the repository's corpus never grows here. A crash, a broken check of a
# target, a leak or a sanitizer report fails the script; the input that did it
# is kept (named in the output) in the run's folder, which is then left in
# place. LORK_FUZZ_BUILD_DIR names the build folder (default build-fuzz).
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/deps.sh test
seconds=${1:-20}
build=$(realpath -m "${LORK_FUZZ_BUILD_DIR:-build-fuzz}")

# Line tables (-g1) are all a report's stack needs.
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="-O2 -g1 -DNDEBUG" -DCMAKE_CXX_COMPILER=clang++ -DLORK_FUZZ=ON -DLORK_SANITIZE=address,undefined \
    -DBUILD_TESTING=OFF -DLORK_WERROR="${LORK_WERROR:-OFF}"
cmake --build "$build" -j2 --target fuzz

# The targets write and read back files of their own: in memory where the
# machine offers it, which spares the disk the snapshot's sync of every input.
base=${TMPDIR:-/tmp}
[ -d /dev/shm ] && [ -w /dev/shm ] && base=/dev/shm
run=$(mktemp -d "$base/lork-fuzz.XXXXXX")
failed=()
for corpus in fuzz/corpus/*/; do
    target=$(basename "$corpus")
    work=$run/$target
    mkdir -p "$work/corpus" "$work/tmp"
    cp "$corpus"* "$work/corpus/"
    echo "fuzz_$target: $seconds s"
    if (cd "$work" && TMPDIR=$work/tmp \
        ASAN_OPTIONS=detect_leaks=1:halt_on_error=1 UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1 \
        "$build/fuzz/fuzz_$target" -max_total_time="$seconds" -print_final_stats=1 \
        -artifact_prefix="$work/" "$work/corpus" >"$work/log" 2>&1); then
        grep -E '^(stat::number_of_executed_units|stat::new_units_added)' "$work/log" |
            sed 's/^/    /'
    else
        failed+=("$target")
        tail -n 80 "$work/log"
        echo "fuzz_$target FAILED; the input and the whole output are in $work" >&2
    fi
done
if [ ${#failed[@]} -gt 0 ]; then
    echo "Fuzz targets that failed: ${failed[*]} (see $run)" >&2
    exit 1
fi
rm -rf "$run"
echo "Fuzzing: every target ran $seconds s without a finding"
