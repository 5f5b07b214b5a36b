#!/usr/bin/env bash
# Runs the tests of a finished build once more as an unprivileged account, so
# that a fault that only root gets past fails (root may, for example, open a
# terminal that the station holds in exclusive mode). For root only; .ci/run
# calls it after the build and the first run of the tests.
#   scripts/test-unprivileged.sh [BUILD_DIR [CTEST_ARGUMENTS...]]
# The account (LORK_TEST_ACCOUNT, default lork-test) is made when missing: a
# system account without password, home or login shell. For the run it gets a
# HOME, an XDG_RUNTIME_DIR and a temporary folder of its own, in a folder that
# is removed afterwards, and an environment of its own (nothing of root's). It
# must be able to read the build and source trees; it writes nothing there
# (ctest keeps its logs in that folder too).
set -euo pipefail

if [ "$(id -u)" -ne 0 ]; then
    echo "$0: run as root (it runs the tests as another account)" >&2
    exit 2
fi
build=$(realpath "${1:-$(dirname "$0")/../build}")
[ $# -eq 0 ] || shift
source_dir=$(sed -n 's/^CMAKE_HOME_DIRECTORY:INTERNAL=//p' "$build/CMakeCache.txt")
account=${LORK_TEST_ACCOUNT:-lork-test}

if ! id -u "$account" >/dev/null 2>&1; then
    useradd --system --user-group --no-create-home --home-dir /nonexistent \
        --shell /usr/sbin/nologin "$account"
fi

run=$(mktemp -d /var/tmp/lork-unprivileged.XXXXXX)
trap 'rm -rf "$run"' EXIT
chmod 0755 "$run"
install -d -m 0700 -o "$account" -g "$account" "$run/home" "$run/runtime" "$run/tmp" "$run/ctest"
# ctest writes its logs next to the test list it is given: this one only
# names the build's own.
printf 'subdirs("%s")\n' "$build" >"$run/ctest/CTestTestfile.cmake"

as_account() {
    (cd "$run" && runuser -u "$account" -- env -i \
        PATH=/usr/local/bin:/usr/bin:/bin HOME="$run/home" USER="$account" LOGNAME="$account" \
        SHELL=/bin/sh LANG="${LANG:-C.UTF-8}" XDG_RUNTIME_DIR="$run/runtime" TMPDIR="$run/tmp" \
        CI="${CI:-}" "$@")
}

if ! as_account test -r "$build/CTestTestfile.cmake" -a -x "$build/lork-alarm" \
    -a -r "$source_dir/CMakeLists.txt"; then
    echo "$0: $account cannot read $build and $source_dir (every folder above them" \
        "must let others through; .ci/run builds in such a place)" >&2
    exit 1
fi

echo "The tests once more, as $account (uid $(id -u "$account")):"
as_account ctest --test-dir "$run/ctest" --output-on-failure --no-tests=error -j"${LORK_TEST_JOBS:-12}" "$@"
