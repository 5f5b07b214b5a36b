#!/usr/bin/env bash
# The station idle: the real program with its port open on the line
# simulator, waiting for calls. Prints the CPU time all its threads took over
# SECONDS of wall time (from the kernel's per-thread run time, in ns), its
# ratio to one core over the same time, and the wake-ups a second (context
# switches of all its threads). Beside it, over the same seconds, the minimal
# window woken by two empty timers at the station's tick and flash periods
# (bench_minimal_window NAME ticking): the least a program woken that often
# costs on this machine.
#   bench/idle.sh BUILD_DIR [SECONDS]      default 60
set -euo pipefail
build=$(cd "$1" && pwd -P)
seconds=${2:-60}
minimal=$build/bench/bench_minimal_window
[ -x "$build/lork-alarm" ] && [ -x "$minimal" ] || {
    echo "idle.sh: build lork-alarm and bench_minimal_window in $build first" >&2
    exit 2
}
# shellcheck source=bench/common.sh
. "$(dirname "$0")/common.sh"
passport "$tmp/work/south" Site=Южная Номер=2002 ModemDial=ATDP1 Password=SOUTH1
station_home "$tmp/modem"

mkfifo "$tmp/sim-in"
"$build/tools/zlk-sim" --link "$tmp/modem" --unit serial=2002,password=SOUTH1 \
    <"$tmp/sim-in" >"$tmp/sim-out" 2>&1 &
pids+=($!)
exec 3>"$tmp/sim-in" # keeps the simulator's input open
for _ in $(seq 100); do grep -q '^ready$' "$tmp/sim-out" && break; sleep 0.1; done

(cd "$tmp/work" && QT_QPA_PLATFORM=offscreen LORK_TRACE_STATE=1 \
    exec "$build/lork-alarm" 2>"$tmp/station-err") &
station=$!
pids+=("$station")
for _ in $(seq 600); do grep -q 'state Ожидание сообщений' "$tmp/station-err" && break; sleep 0.1; done
grep -q 'state Ожидание сообщений' "$tmp/station-err" || {
    echo "idle.sh: the station did not reach its idle state" >&2
    cat "$tmp/station-err" >&2
    exit 1
}
QT_QPA_PLATFORM=offscreen "$minimal" ticking ticking >/dev/null 2>&1 &
ticking=$!
pids+=("$ticking")
sleep 2 # the last start-up steps settle

# PID: run time (ns) and context switches of all threads of process PID.
sample() {
    local ns=0 switches=0 t
    for t in /proc/"$1"/task/*; do
        read -r run _ <"$t/schedstat" || continue
        ns=$((ns + run))
        switches=$((switches + $(awk '/ctxt_switches/ { s += $2 } END { print s }' "$t/status")))
    done
    echo "$ns $switches"
}
read -r ns0 sw0 < <(sample "$station")
read -r tns0 tsw0 < <(sample "$ticking")
start=$(date +%s%N)
sleep "$seconds"
read -r ns1 sw1 < <(sample "$station")
read -r tns1 tsw1 < <(sample "$ticking")
end=$(date +%s%N)
awk -v cpu=$((ns1 - ns0)) -v sw=$((sw1 - sw0)) -v tcpu=$((tns1 - tns0)) -v tsw=$((tsw1 - tsw0)) \
    -v wall=$((end - start)) 'BEGIN {
    s = wall / 1e9
    line = "%-58s %-26s %-26s %7.5f  (goal %s)\n"
    printf line, "CPU of the idle station, port open on the simulator",
        sprintf("%.1f ms CPU, %.1f wake-ups/s", cpu / 1e6, sw / s),
        sprintf("one core %.1f s", s), cpu / wall, "<= 0.001"
    printf line, "CPU of the minimal window woken at the same periods",
        sprintf("%.1f ms CPU, %.1f wake-ups/s", tcpu / 1e6, tsw / s),
        sprintf("one core %.1f s", s), tcpu / wall, "-"
    printf line, "CPU of the idle station against that window",
        sprintf("%.1f ms CPU", cpu / 1e6), sprintf("%.1f ms CPU", tcpu / 1e6),
        (tcpu > 0 ? cpu / tcpu : 0), "-" }'
