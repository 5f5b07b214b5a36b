#!/usr/bin/env bash
# Builds the benchmarks in a build folder of their own (Release) and prints
# every figure as a ratio to what it is measured against. Each benchmark and
# its yardstick run in one program, their repetitions interleaved in random
# order, and the ratio is taken of the medians: the load of a shared machine
# falls on both sides alike.
#   bench/run.sh [REPETITIONS]        default 15
# LORK_BENCH_BUILD_DIR names the build folder (default build-bench),
# LORK_BENCH_BUILD_TYPE its build type (default Release). The idle station
# (bench/idle.sh, one line and four) takes three minutes more, the memory
# after deletions (bench_memory, 2000 and 10000 messages) two, the frame to the 'S' in the real
# program (bench/frame_to_s.sh, LORK_BENCH_CALLS calls of each kind, default
# 20) about 11 minutes more, and again on disk with the events to an MQTT
# broker that is up and one that is stopped about 8 minutes more; the outbox
# to a real broker (bench_outbox, 3 runs of a burst and a backlog) about half
# a minute (longer while the client's reconnect pause happens to be long).
set -euo pipefail
repo=$(cd "$(dirname "$0")/.." && pwd -P)
reps=${1:-15}
"$repo/scripts/deps.sh" test # the tests' helpers: pseudo-terminal, files
"$repo/scripts/deps.sh" bench
build=${LORK_BENCH_BUILD_DIR:-$repo/build-bench}
cmake -S "$repo" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE="${LORK_BENCH_BUILD_TYPE:-Release}" \
    -DLORK_BENCH=ON >/dev/null
cmake --build "$build" -j2 --target bench_receiver bench_station bench_minimal_window bench_modem \
    bench_outbox bench_memory lork-alarm zlk-sim >/dev/null

out=$(mktemp -d)
trap 'rm -rf "$out"' EXIT
run() { # program, output name, then its own options
    local program=$1 name=$2
    shift 2
    "$build/bench/$program" --benchmark_repetitions="$reps" \
        --benchmark_enable_random_interleaving=true --benchmark_report_aggregates_only=true \
        --benchmark_format=csv "$@" 2>/dev/null | grep '_median"' >"$out/$name.csv"
}
run bench_receiver receiver --benchmark_min_time=0.2
# One family a run: CSV takes the same counters for every row.
QT_QPA_PLATFORM=offscreen run bench_station addmessage --benchmark_filter=AddMessage \
    --benchmark_min_time=0.5
QT_QPA_PLATFORM=offscreen run bench_station frametos --benchmark_filter=FrameToS \
    --benchmark_min_time=0.5

# Columns: name, iterations, real_time, cpu_time, time_unit, ...; the user
# counters of FrameToS (line_ms, message_ms) are the last two.
awk -F, '
    { gsub(/"/, "", $1); sub(/_median$/, "", $1); sub(/\/manual_time$/, "", $1)
      real[$1] = $3; cpu[$1] = $4; unit[$1] = $5; line[$1] = $(NF - 1); message[$1] = $NF }
    function show(what, value, against, ratio, goal) {
        printf "%-58s %-26s %-26s %7.3f  (goal %s)\n", what, value, against, ratio, goal }
    # The frame to the S and to the message in the history, against the frame on the line.
    function frames(run, where, short, goal) {
        show("frame to S, working directory on " where,
             sprintf("%.3f %s", real[run], unit[run]),
             sprintf("frame on the line %.2f ms", line[run]), real[run] / line[run], goal)
        show("frame to message in the history, " short,
             sprintf("%.3f ms", message[run]),
             sprintf("frame on the line %.2f ms", line[run]), message[run] / line[run], goal)
    }
    END {
        # A rate: bytes per CPU second, so time the machine gave to others counts on neither side.
        show("receiver throughput (ReceiveBytes, status frames)",
             sprintf("%.0f ns CPU/1000 frames", cpu["Receiver"]),
             sprintf("Boost.CRC %.0f ns CPU", cpu["BoostCrcOptimal"]),
             cpu["BoostCrcOptimal"] / cpu["Receiver"], ">= 1.0")
        show("Crc16 alone, same bytes",
             sprintf("%.0f ns CPU/1000 frames", cpu["LinkCrc16"]),
             sprintf("Boost.CRC %.0f ns CPU", cpu["BoostCrcOptimal"]),
             cpu["BoostCrcOptimal"] / cpu["LinkCrc16"], "-")
        show("AddMessage with 10000 messages kept",
             sprintf("%.1f %s", real["AddMessage/10000"], unit["AddMessage/10000"]),
             sprintf("empty: %.1f %s", real["AddMessage/0"], unit["AddMessage/0"]),
             real["AddMessage/10000"] / real["AddMessage/0"], "<= 1.2")
        frames("FrameToS/0", "tmpfs", "tmpfs", "<= 0.05")
        frames("FrameToS/1", "disk (/var/tmp)", "disk", "<= 0.15")
    }' "$out/receiver.csv" "$out/addmessage.csv" "$out/frametos.csv"
# The outbox to a real broker: its medians and whether every event came once
# and in order (a run that delivered wrong fails the script).
"$build/bench/bench_outbox" --runs 3 >"$out/outbox.txt" || {
    cat "$out/outbox.txt"
    exit 1
}
sed -n '/^medians/,$p' "$out/outbox.txt"
"$repo/bench/idle.sh" "$build" 60
"$repo/bench/idle.sh" "$build" 60 4
"$repo/bench/memory.sh" "$build"
"$repo/bench/window.sh" "$build"
"$repo/bench/frame_to_s.sh" "$build" "${LORK_BENCH_CALLS:-20}"
LORK_BENCH_LINES=disk LORK_BENCH_MQTT=up "$repo/bench/frame_to_s.sh" "$build" "${LORK_BENCH_CALLS:-20}"
LORK_BENCH_LINES=disk LORK_BENCH_MQTT=down "$repo/bench/frame_to_s.sh" "$build" "${LORK_BENCH_CALLS:-20}"
