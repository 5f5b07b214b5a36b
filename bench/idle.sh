#!/usr/bin/env bash
# The station idle: the real program with its port(s) open on the line
# simulator, waiting for calls. Prints the CPU time all its threads took over
# SECONDS of wall time (from the kernel's per-thread run time, in ns), its
# ratio to one core over the same time, and the wake-ups a second (context
# switches of all its threads). Beside it, over the same seconds, the
# minimal window at rest (bench_minimal_window NAME: blocked in poll(), no
# timer), the least a Qt program costs idle, and that window woken by two
# empty timers at the periods the station's tick and flash once ran for ever
# (bench_minimal_window NAME ticking).
#   bench/idle.sh BUILD_DIR [SECONDS] [LINES] [busy]   defaults 60, 1 line
# LINES lines (1 to 8), each on a port of its own of one simulator. With
# "busy", every program runs on cores 0 and 1 (taskset) with two busy loops
# pinned there too.
set -euo pipefail
build=$(cd "$1" && pwd -P)
seconds=${2:-60}
lines=${3:-1}
busy=${4:-}
minimal=$build/bench/bench_minimal_window
[ -x "$build/lork-alarm" ] && [ -x "$minimal" ] || {
    echo "idle.sh: build lork-alarm and bench_minimal_window in $build first" >&2
    exit 2
}
# shellcheck source=bench/common.sh
. "$(dirname "$0")/common.sh"
if [ "$busy" = busy ]; then
    busy_cores
fi
passport "$tmp/work/south" Site=Южная Номер=2002 ModemDial=ATDP1 Password=SOUTH1
links=() ports=()
for n in $(seq "$lines"); do
    links+=(--link "$tmp/modem$n")
    ports+=("$tmp/modem$n")
done
station_home "${ports[@]}"

mkfifo "$tmp/sim-in"
"${pin[@]}" "$build/tools/zlk-sim" "${links[@]}" --unit serial=2002,password=SOUTH1 \
    <"$tmp/sim-in" >"$tmp/sim-out" 2>&1 &
pids+=($!)
exec 3>"$tmp/sim-in" # keeps the simulator's input open
for _ in $(seq 100); do grep -q '^ready$' "$tmp/sim-out" && break; sleep 0.1; done

(cd "$tmp/work" && QT_QPA_PLATFORM=offscreen LORK_TRACE_STATE=1 \
    exec "${pin[@]}" "$build/lork-alarm" 2>"$tmp/station-err") &
station=$!
pids+=("$station")
waiting() { [ "$(grep -c 'state Ожидание сообщений' "$tmp/station-err")" -ge "$lines" ]; }
for _ in $(seq 600); do waiting && break; sleep 0.1; done
waiting || {
    echo "idle.sh: the station did not reach its idle state on every line" >&2
    cat "$tmp/station-err" >&2
    exit 1
}
QT_QPA_PLATFORM=offscreen "${pin[@]}" "$minimal" resting >/dev/null 2>&1 &
resting=$!
pids+=("$resting")
QT_QPA_PLATFORM=offscreen "${pin[@]}" "$minimal" ticking ticking >/dev/null 2>&1 &
ticking=$!
pids+=("$ticking")
# The last start-up steps settle, and a worker thread Qt started for them
# ends (its pool lets an idle thread go after 30 s): the sums below are over
# the threads there are at both ends.
sleep 35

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
threads0=$(ls /proc/"$station"/task)
read -r ns0 sw0 < <(sample "$station")
read -r rns0 rsw0 < <(sample "$resting")
read -r tns0 tsw0 < <(sample "$ticking")
start=$(date +%s%N)
sleep "$seconds"
read -r ns1 sw1 < <(sample "$station")
read -r rns1 rsw1 < <(sample "$resting")
read -r tns1 tsw1 < <(sample "$ticking")
end=$(date +%s%N)
[ "$(ls /proc/"$station"/task)" = "$threads0" ] ||
    echo "idle.sh: the station's threads changed meanwhile; its figures are not whole" >&2
awk -v cpu=$((ns1 - ns0)) -v sw=$((sw1 - sw0)) -v rcpu=$((rns1 - rns0)) -v rsw=$((rsw1 - rsw0)) \
    -v tcpu=$((tns1 - tns0)) -v tsw=$((tsw1 - tsw0)) -v wall=$((end - start)) \
    -v lines="$lines" -v load="${busy:+, two busy loops on its two cores}" 'BEGIN {
    s = wall / 1e9
    line = "%-58s %-26s %-26s %7.5f  (goal %s)\n"
    printf line, sprintf("CPU of the idle station, %d line%s%s", lines, lines > 1 ? "s" : "", load),
        sprintf("%.1f ms CPU, %.2f wake-ups/s", cpu / 1e6, sw / s),
        sprintf("one core %.1f s", s), cpu / wall, "0, as a program blocked in poll()"
    printf line, "CPU of the minimal window blocked in poll()",
        sprintf("%.1f ms CPU, %.2f wake-ups/s", rcpu / 1e6, rsw / s),
        sprintf("one core %.1f s", s), rcpu / wall, "-"
    printf line, "CPU of the minimal window woken every 200 ms and 1 s",
        sprintf("%.1f ms CPU, %.2f wake-ups/s", tcpu / 1e6, tsw / s),
        sprintf("one core %.1f s", s), tcpu / wall, "-" }'
