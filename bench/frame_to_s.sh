#!/usr/bin/env bash
# The last byte of a status frame to the 'S' command, in the real program:
# the station (lork-alarm) with its window on a virtual display of its own,
# its port on a pseudo-terminal whose master side bench_modem holds, playing
# the modem and the alarm unit (see there). CALLS calls each, one station run
# a line:
#   - working directory on tmpfs (/dev/shm);
#   - on disk (/var/tmp);
#   - on disk while another program keeps WRITER_MB of its own data waiting
#     to be written on the same file system (a file rewritten in place every
#     second, never synced by it).
# Prints the median and the 90th percentile of the calls, each as a ratio to
# the frame's own time on the line (37 bytes of 10 bits at 19200 bit/s,
# 19.27 ms). A call takes some 10 s, most of it the modem dialogue's own
# waits, so the default of 20 calls is about 11 minutes in all.
#   bench/frame_to_s.sh BUILD_DIR [CALLS] [busy]     (CALLS: 20)
# With "busy", a busy loop keeps one core loaded for the whole run.
# LORK_BENCH_WRITER_MB sets WRITER_MB (default 64). LORK_BENCH_LINES names
# the lines to run, of "tmpfs disk writer" (default all three).
# LORK_BENCH_EACH=1 prints every call's time too, in call order.
# LORK_BENCH_MQTT sends every event of the station to an MQTT broker too
# (group "MQTT" of its settings, station name "bench"):
#   up    a Mosquitto broker of the script's own on a free loopback port,
#         started afresh for each line; a subscriber of lork/bench/event
#         counts the calls' alarms that reached it;
#   down  a free loopback port where no broker listens (a broker that is
#         stopped): every event stays in the outbox, which grows by each
#         call's events; the station's state line tells how many at the end.
# Needs Xvfb and xdotool (scripts/deps.sh bench).
set -euo pipefail
build=$(cd "$1" && pwd -P)
calls=${2:-20}
busy=${3:-}
writer_mb=${LORK_BENCH_WRITER_MB:-64}
lines=${LORK_BENCH_LINES:-tmpfs disk writer}
mqtt=${LORK_BENCH_MQTT:-}
case $mqtt in
'' | 0) mqtt='' ;;
1 | up) mqtt=up ;;
down) ;;
*)
    echo "frame_to_s.sh: LORK_BENCH_MQTT is up or down, not $mqtt" >&2
    exit 2
    ;;
esac
station=$build/lork-alarm
modem=$build/bench/bench_modem
[ -x "$station" ] && [ -x "$modem" ] || {
    echo "frame_to_s.sh: build lork-alarm and bench_modem in $build first" >&2
    exit 2
}

# shellcheck source=bench/common.sh
. "$(dirname "$0")/common.sh"
virtual_display frame_to_s.sh
unset QT_QPA_PLATFORM # the station's window goes on the virtual display

if [ "$busy" = busy ]; then
    (while :; do :; done) &
    pids+=($!)
fi

# writer DIR: rewrites DIR/writer.dat (WRITER_MB) in place every second.
writer() {
    local dd
    trap 'kill "$dd" 2>/dev/null; exit 0' TERM
    while :; do
        dd if=/dev/zero of="$1/writer.dat" bs=1M count="$writer_mb" conv=notrunc status=none &
        dd=$!
        wait "$dd"
        sleep 1
    done
}

# run ROOT [writer]: CALLS calls of a fresh station in a working directory
# under ROOT, with the writer in the same file system when asked; prints the
# times in ns, one a line, and what became of the events for the broker
# (LORK_BENCH_MQTT) in $tmp/mqtt.note.
run() {
    local root=$1 work player station_pid writer_pid='' port sub='' alarms
    work=$(mktemp -d "$root/lork-frame-to-s-XXXXXX")
    dirs+=("$work")
    passport "$work/south" Site=Южная Номер=2002 ModemDial=ATDP1 Password=SOUTH1
    # What others left unwritten on this file system (for up to
    # vm.dirty_expire_centisecs) would otherwise come into the first syncs.
    sync -f "$work"
    if [ "${2:-}" = writer ]; then
        mkdir "$work/other"
        writer "$work/other" &
        writer_pid=$!
        pids+=("$writer_pid")
    fi
    : >"$tmp/modem.out" # there before the player's first line
    "$modem" "$calls" 2002 SOUTH1 >"$tmp/modem.out" 2>"$tmp/modem.err" &
    player=$!
    pids+=("$player")
    for _ in $(seq 100); do grep -q '^ready ' "$tmp/modem.out" && break; sleep 0.05; done
    port=$(awk '$1 == "ready" {print $2}' "$tmp/modem.out")
    [ -n "$port" ] || {
        echo "frame_to_s.sh: bench_modem did not start" >&2
        cat "$tmp/modem.err" >&2
        exit 1
    }
    station_home "$port"
    : >"$tmp/mqtt.note"
    if [ "$mqtt" = up ]; then
        mqtt_broker
        station_mqtt "$mqtt_port" bench
        mosquitto_sub -h 127.0.0.1 -p "$mqtt_port" -q 1 -t lork/bench/event >"$tmp/mqtt/events" &
        sub=$!
        pids+=("$sub")
    elif [ "$mqtt" = down ]; then
        mqtt_port
        station_mqtt "$mqtt_port" bench
    fi
    (cd "$work" && exec "$station") >/dev/null 2>"$tmp/station.err" &
    station_pid=$!
    pids+=("$station_pid")
    if ! wait "$player"; then
        echo "frame_to_s.sh: the calls did not come through ($root${2:+, $2})" >&2
        tail -n 30 "$tmp/modem.err" >&2
        cat "$tmp/station.err" >&2
        exit 1
    fi
    if [ "$mqtt" = up ]; then
        # The last call's alarm is on its way a moment after its 'S'.
        for _ in $(seq 100); do
            alarms=$(grep -c '"event":"alarm"' "$tmp/mqtt/events" || true)
            [ "$alarms" -ge "$calls" ] && break
            sleep 0.05
        done
        echo "broker: $alarms alarms of $calls calls reached the subscriber," \
            "$(grep -o 'dest-mqtt=[^ ]*' <("$station" --state) || echo 'no dest-mqtt in the state line')" \
            >"$tmp/mqtt.note"
    elif [ "$mqtt" = down ]; then
        echo "broker stopped: $(grep -o 'dest-mqtt=[^ ]*' <("$station" --state) ||
            echo 'no dest-mqtt in the state line')" >"$tmp/mqtt.note"
    fi
    kill "$station_pid" ${writer_pid:+"$writer_pid"} ${sub:+"$sub"} ${mqtt_pid:+"$mqtt_pid"}
    wait "$station_pid" ${writer_pid:+"$writer_pid"} ${sub:+"$sub"} ${mqtt_pid:+"$mqtt_pid"} \
        2>/dev/null || true
    mqtt_pid=''
    rm -rf "$work"
    awk '$1 == "call" {print $3}' "$tmp/modem.out"
}

# show FIGURE GOAL: the median and the 90th percentile of the times (ns) on
# standard input, and their ratios to the frame on the line, median first;
# with LORK_BENCH_EACH=1 every call's time after them.
show() {
    local times
    times=$(cat)
    sort -n <<<"$times" | awk -v what="$1" -v goal="$2" -v line=$((37 * 10 * 1000000000 / 19200)) '
        { t[NR] = $1 }
        END {
            median = t[int((NR + 1) / 2)]
            p90 = t[int((9 * NR + 9) / 10)]
            printf "%-66s %-18s %-27s %5.3f / %5.3f  (goal %s)\n", what,
                sprintf("%.2f / %.2f ms", median / 1e6, p90 / 1e6),
                sprintf("frame on the line %.2f ms", line / 1e6), median / line, p90 / line, goal
        }'
    if [ "${LORK_BENCH_EACH:-}" = 1 ]; then
        echo "  each call (ms):$(awk '{printf " %.2f", $1 / 1e6}' <<<"$times")"
    fi
}

load=${busy:+, other core busy}${mqtt:+, MQTT broker $mqtt}
mqtt_pid=''
# note: what became of the events for the broker, when there is one.
note() {
    if [ -s "$tmp/mqtt.note" ]; then echo "  $(cat "$tmp/mqtt.note")"; fi
}
# The times go to files, not through $(...): a subshell would not clean up.
for line in $lines; do
    case $line in
    tmpfs)
        run /dev/shm >"$tmp/tmpfs.ns"
        show "frame to S, station with window, tmpfs ($calls calls$load)" "<= 0.05" <"$tmp/tmpfs.ns"
        ;;
    disk)
        run /var/tmp >"$tmp/disk.ns"
        show "frame to S, station with window, disk ($calls calls$load)" "p90 <= 0.15" <"$tmp/disk.ns"
        ;;
    writer)
        run /var/tmp writer >"$tmp/writer.ns"
        show "  the same, another program writing ${writer_mb} MB on that disk" "p90 <= 0.15" \
            <"$tmp/writer.ns"
        ;;
    *)
        echo "frame_to_s.sh: no line $line (tmpfs, disk, writer)" >&2
        exit 2
        ;;
    esac
    note
done
