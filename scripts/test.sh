#!/usr/bin/env bash
# Builds the station and runs every test through ctest.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/deps.sh test
build=${LORK_BUILD_DIR:-build}
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DLORK_WERROR="${LORK_WERROR:-OFF}"
cmake --build "$build" -j2
cd "$build"
# The tests wait on the modem's and the units' pace far more than they compute:
# twelve at a time keep two loaded cores busy (LORK_TEST_JOBS sets another
# number).
ctest --output-on-failure -j"${LORK_TEST_JOBS:-12}" "$@"
