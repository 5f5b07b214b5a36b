#!/usr/bin/env bash
# Builds the station and starts it.
#   scripts/station.sh DIR    runs in the working directory DIR
#   scripts/station.sh        run from inside a working directory: runs there;
#                             run from the repository: runs the demo
#                             (scripts/demo.sh): a working directory of its own
#                             with sample exchanges that call in by themselves
#                             over the line simulator, and a settings file of
#                             its own
# It needs a desktop session. Without one (none of DISPLAY, WAYLAND_DISPLAY,
# QT_QPA_PLATFORM set: a server, a container) it installs a virtual display
# (Xvfb, and ImageMagick for screenshots: scripts/deps.sh headless) and runs
# itself on it under xvfb-run; the demo then also saves a screenshot of the
# screen after each call and prints its path (LORK_DEMO_SCREENSHOT=1). The
# demo prints one line per call in either case.
set -euo pipefail
if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ] && [ -z "${QT_QPA_PLATFORM:-}" ]; then
    "$(dirname "$0")/deps.sh" headless
    echo "station.sh: no desktop: the station runs on a virtual display (xvfb-run)" >&2
    exec xvfb-run -a -s "-screen 0 1024x768x24" env LORK_STATION_VIRTUAL_DISPLAY=1 "$0" "$@"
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
if [ -n "${LORK_STATION_VIRTUAL_DISPLAY:-}" ]; then
    export LORK_DEMO_SCREENSHOT=1 # nobody sees this display: the screen goes to a file
fi
LORK_ALARM_BIN=$bin ZLK_SIM_BIN=$build/tools/zlk-sim exec "$repo/scripts/demo.sh"
