#!/usr/bin/env bash
# Builds the station and starts it.
#   scripts/station.sh DIR    runs in the working directory DIR
#   scripts/station.sh        run from inside a working directory: runs there;
#                             run from the repository: runs the demo, a working
#                             directory of its own with sample exchanges, the
#                             simulated port and a settings file of its own
set -euo pipefail
repo=$(cd "$(dirname "$0")/.." && pwd -P)
here=$(pwd -P)
"$repo/scripts/deps.sh" run
build=${LORK_BUILD_DIR:-$repo/build}
cmake -S "$repo" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$build" -j2 --target lork-alarm
bin=$build/lork-alarm

if [ $# -ge 1 ]; then
    cd "$1"
    exec "$bin"
fi
if [ "$here" != "$repo" ]; then
    exec "$bin"
fi

demo=${XDG_DATA_HOME:-$HOME/.local/share}/lork-alarm-demo
"$repo/scripts/make-demo.sh" "$demo"
echo "Demo working directory: $demo/work (settings: $demo/config)"
cd "$demo/work"
XDG_CONFIG_HOME="$demo/config" exec "$bin"
