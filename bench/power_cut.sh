#!/usr/bin/env bash
# A regional power cut: the power comes back at 100 exchanges at once, and
# every alarm unit calls the station. The real station (lork-alarm) with its
# window on a virtual display of its own, 100 exchanges in its working
# directory and LINES modem lines in its settings; zlk-sim plays a modem on
# each line (one --link a line: a hunt group, a call rings on the first idle
# line or waits for one) and the 100 alarm units behind them. The power cut is
# the simulator's control line "call all": each unit calls once, and again
# when its call failed, until it has its 'S'. Prints:
#   - the time from the power cut until every unit has had its 'S', and
#     until the station's state line says every message was received (asked
#     with `lork-alarm --state` once the last 'S' has gone out);
#   - the calls taken per hour over that time;
#   - per line, the mean cycle from the first ring of a call to the first ring
#     of the next call on that line, and its ratio to 10.2 s, the fixed waits
#     of one call in the station's modem dialogue and link.
# One line takes a call about every 11 s: with one line the run takes some 19
# minutes.
#   bench/power_cut.sh BUILD_DIR [LINES]     (LINES: 1 to 8, default 1)
# LORK_BENCH_UNITS sets the number of exchanges (default 100), for a short
# trial; LORK_BENCH_LOG=FILE keeps the simulator's event lines there, each
# after the time it came (seconds since 1970). Needs Xvfb and xdotool
# (scripts/deps.sh bench).
set -euo pipefail
build=$(cd "$1" && pwd -P)
lines=${2:-1}
units=${LORK_BENCH_UNITS:-100}
fixed_waits=10.2
station=$build/lork-alarm
sim=$build/tools/zlk-sim
[ -x "$station" ] && [ -x "$sim" ] || {
    echo "power_cut.sh: build lork-alarm and zlk-sim in $build first" >&2
    exit 2
}
case $lines in
[1-8]) ;;
*)
    echo "power_cut.sh: LINES is 1 to 8" >&2
    exit 2
    ;;
esac

# shellcheck source=bench/common.sh
. "$(dirname "$0")/common.sh"
virtual_display power_cut.sh
unset QT_QPA_PLATFORM # the station's window goes on the virtual display

exchanges "$tmp/work" "$units"
links=()
sim_args=(--control "$tmp/control")
for k in $(seq "$lines"); do
    links+=("$tmp/line$k")
    sim_args+=(--link "$tmp/line$k")
done
for i in $(seq "$units"); do
    sim_args+=(--unit "serial=$((1000 + i)),password=A1B2C3")
done

# Each line read, after the time it came.
stamp() {
    local line
    while IFS= read -r line; do printf '%s %s\n' "$EPOCHREALTIME" "$line"; done
}
"$sim" "${sim_args[@]}" </dev/null > >(stamp >"$tmp/sim.log") 2>"$tmp/sim.err" &
pids+=($!)
for _ in $(seq 100); do grep -q ' ready$' "$tmp/sim.log" 2>/dev/null && break; sleep 0.1; done
grep -q ' ready$' "$tmp/sim.log" || {
    echo "power_cut.sh: zlk-sim did not start" >&2
    cat "$tmp/sim.err" >&2
    exit 1
}

station_home "${links[@]}"
(cd "$tmp/work" && LORK_TRACE_STATE=1 exec "$station") >/dev/null 2>"$tmp/station.err" &
pids+=($!)
for _ in $(seq 600); do grep -q 'state Ожидание сообщений' "$tmp/station.err" && break; sleep 0.1; done
grep -q 'state Ожидание сообщений' "$tmp/station.err" || {
    echo "power_cut.sh: the station did not get ready" >&2
    cat "$tmp/station.err" >&2
    exit 1
}

echo "call all" >>"$tmp/control"
# However slow, each unit gets a line within half a minute.
for _ in $(seq $((units * 300))); do
    grep -q " all-acknowledged $units\$" "$tmp/sim.log" && break
    sleep 0.1
done
grep -q " all-acknowledged $units\$" "$tmp/sim.log" || {
    echo "power_cut.sh: not every unit had its 'S' after $((units * 30)) s" >&2
    grep -c ' rx-frame S ' "$tmp/sim.log" >&2 || true
    tail -n 30 "$tmp/station.err" >&2
    exit 1
}
# The station's own count: the messages kept and received.
state_of() { "$station" --state | tr '\t' '\n' | awk -F= -v key="$1" '$1 == key {print $2}'; }
received_at=
for _ in $(seq 600); do
    if [ "$(state_of received)" = "$units" ] && [ "$(state_of messages)" = "$units" ]; then
        received_at=$EPOCHREALTIME
        break
    fi
    sleep 0.1
done
[ -n "$received_at" ] || {
    echo "power_cut.sh: the station says $(state_of received) messages received, not $units" >&2
    exit 1
}
[ -z "${LORK_BENCH_LOG:-}" ] || cp "$tmp/sim.log" "$LORK_BENCH_LOG"

# The figures from the stamped event lines: "TIME [line=K ]EVENT ...".
awk -v lines="$lines" -v units="$units" -v received="$received_at" -v waits="$fixed_waits" '
    {
        k = 1
        n = 2
        if ($2 ~ /^line=/) { k = substr($2, 6) + 0; n = 3 }
        event = $n
    }
    event == "power-cut" { cut = $1 }
    event == "all-acknowledged" { acked = $1 }
    event == "ring" && $(n + 1) == 1 && cut != "" {
        rings[k]++
        if (rings[k] == 1) first[k] = $1
        last[k] = $1
    }
    event == "rx-frame" && $(n + 1) == "S" && cut != "" { taken[k]++ }
    END {
        done = received > acked ? received : acked
        total = done - cut
        printf "%-66s %10.1f s\n", sprintf("power cut, %d units on %d line%s: to every unit'"'"'s S",
            units, lines, lines > 1 ? "s" : ""), acked - cut
        printf "%-66s %10.1f s\n", "  and to the station'"'"'s state line saying every message received",
            total
        printf "%-66s %10.1f\n", "  calls taken per hour", units / total * 3600
        for (k = 1; k <= lines; k++) {
            what = sprintf("  line %d: %d calls, %d with their S; first ring to next first ring", k,
                rings[k], taken[k])
            if (rings[k] < 2) {
                printf "%-66s %12s\n", what, "-"
                continue
            }
            cycle = (last[k] - first[k]) / (rings[k] - 1)
            printf "%-66s %10.2f s   fixed waits %.1f s   %5.3f\n", what, cycle, waits, cycle / waits
        }
    }' "$tmp/sim.log"
