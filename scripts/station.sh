#!/usr/bin/env bash
# Builds the station and starts it.
#   scripts/station.sh DIR    runs in the working directory DIR
#   scripts/station.sh        run from inside a working directory: runs there;
#                             run from the repository: runs the demo
#                             (scripts/demo.sh): a working directory of its own
#                             with sample exchanges that call in by themselves
#                             over the line simulator, and a settings file of
#                             its own
# It needs a desktop session; without one, run it under xvfb-run.
set -euo pipefail
if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ] && [ -z "${QT_QPA_PLATFORM:-}" ]; then
    echo "station.sh: no desktop: neither DISPLAY nor WAYLAND_DISPLAY is set; without one, run it as: xvfb-run -a $0${*:+ $*}" >&2
    exit 1
fi
repo=$(cd "$(dirname "$0")/.." && pwd -P)
here=$(pwd -P)
"$repo/scripts/deps.sh" run
build=${LORK_BUILD_DIR:-$repo/build}
cmake -S "$repo" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
bin=$build/lork-alarm

if [ $# -ge 1 ] || [ "$here" != "$repo" ]; then
    cmake --build "$build" -j2 --target lork-alarm
    if [ $# -ge 1 ]; then
        cd "$1"
    fi
    exec "$bin"
fi

cmake --build "$build" -j2 --target lork-alarm zlk-sim
LORK_ALARM_BIN=$bin ZLK_SIM_BIN=$build/tools/zlk-sim exec "$repo/scripts/demo.sh"
