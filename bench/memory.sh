#!/usr/bin/env bash
# Memory given back after deletions: bench_memory (the real station and its
# window, offscreen) for each COUNT of more messages, then all deleted.
#   bench/memory.sh BUILD_DIR [busy] [COUNT...]      counts: 2000 10000
# With "busy", it runs on cores 0 and 1 (taskset) with two busy loops pinned
# there too.
set -euo pipefail
build=$(cd "$1" && pwd -P)
shift
busy=
if [ "${1:-}" = busy ]; then
    busy=busy
    shift
fi
[ $# -gt 0 ] || set -- 2000 10000
[ -x "$build/bench/bench_memory" ] || {
    echo "memory.sh: build bench_memory in $build first" >&2
    exit 2
}
# shellcheck source=bench/common.sh
. "$(dirname "$0")/common.sh"
if [ "$busy" = busy ]; then
    busy_cores
fi
for more in "$@"; do
    echo "${more} more messages${busy:+, two busy loops on its two cores}:"
    (cd "$tmp" && QT_QPA_PLATFORM=offscreen PULSE_SERVER=unix:/nonexistent/lork-no-server \
        "${pin[@]}" "$build/bench/bench_memory" "$more" 2>/dev/null)
done
