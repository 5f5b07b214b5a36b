#!/usr/bin/env bash
# The window figures, each the station against a minimal Qt Widgets program
# with a main window and a tray icon (bench_minimal_window), on a virtual
# display of their own:
#   - start-up to the window shown, the station with 100 exchanges: median of
#     RUNS interleaved starts of each, the minimal program with a menu bar and
#     one line of text as a third side;
#   - resident memory (VmRSS) at rest, the station's main window opened full by
#     one test message, against the minimal program at rest; and against the
#     minimal program with a menu bar and one line of text, to show what
#     drawing text alone costs (fonts, shaping, font cache);
#   - the station's growth after 10 000 more test messages (Ctrl+Shift+F12).
#   bench/window.sh BUILD_DIR [RUNS]      (RUNS: 7)
# Needs Xvfb and xdotool (scripts/deps.sh bench).
set -euo pipefail
build=$(cd "$1" && pwd -P)
runs=${2:-7}
station=$build/lork-alarm
minimal=$build/bench/bench_minimal_window
[ -x "$station" ] && [ -x "$minimal" ] || {
    echo "window.sh: build lork-alarm and bench_minimal_window in $build first" >&2
    exit 2
}

# shellcheck source=bench/common.sh
. "$(dirname "$0")/common.sh"

virtual_display window.sh

# The station's working directory: 100 exchanges; its settings: the simulated
# port, so that no modem is needed.
work=$tmp/work
station_home "<"
exchanges "$work" 100

now() { date +%s%N; }
# The id of the visible window named exactly NAME, once there is one.
window_of() { xdotool search --onlyvisible --name "^$1\$" 2>/dev/null | head -1; }
wait_window() { # NAME -> prints the window id
    local w=
    for _ in $(seq 3000); do
        w=$(window_of "$1") && [ -n "$w" ] && { echo "$w"; return 0; }
        sleep 0.005
    done
    echo "window.sh: no window '$1'" >&2
    cat "$tmp/station.err" >&2 2>/dev/null || true
    return 1
}
rss() { awk '/^VmRSS/ {print $2}' "/proc/$1/status"; }
median() { sort -n | awk '{a[NR] = $1} END {print a[int((NR + 1) / 2)]}'; }

# Start-up: from the start of the process to its window shown. Each start_*
# leaves the process in the background of this shell: its id is $!.
start_station() {
    (cd "$work" && exec "$station") >/dev/null 2>>"$tmp/station.err" &
}
start_minimal() { # [NAME [text]]
    "$minimal" "${@:-minimal}" >/dev/null 2>&1 &
}
station_times=() minimal_times=() text_times=()
for r in $(seq "$runs"); do
    for side in station minimal text; do
        t0=$(now)
        case $side in
        station) start_station ;;
        minimal) start_minimal ;;
        text) start_minimal minimal-text text ;;
        esac
        pid=$!
        case $side in
        station)
            wait_window "ЛОРК.*" >/dev/null
            station_times+=($((($(now) - t0) / 1000)))
            ;;
        minimal)
            wait_window minimal >/dev/null
            minimal_times+=($((($(now) - t0) / 1000)))
            ;;
        text)
            wait_window minimal-text >/dev/null
            text_times+=($((($(now) - t0) / 1000)))
            ;;
        esac
        kill "$pid"
        wait "$pid" 2>/dev/null || true
    done
done
st=$(printf '%s\n' "${station_times[@]}" | median)
mt=$(printf '%s\n' "${minimal_times[@]}" | median)
tt=$(printf '%s\n' "${text_times[@]}" | median)

# Memory at rest.
start_minimal
pid=$!
pids+=("$pid")
wait_window minimal >/dev/null
sleep 3
minimal_rss=$(rss "$pid")
kill "$pid"
start_minimal minimal-text text
pid=$!
pids+=("$pid")
wait_window minimal-text >/dev/null
sleep 3
text_rss=$(rss "$pid")
kill "$pid"

start_station
pid=$!
pids+=("$pid")
w=$(wait_window "ЛОРК.*")
sleep 3
state() { "$station" --state | tr '\t' '\n' | awk -F= '$1 == "messages" {print $2}'; }
press() { # COUNT test messages, then waits until the station holds TARGET
    xdotool windowfocus --sync "$w" 2>/dev/null || true
    xdotool key --clearmodifiers --delay 2 --repeat "$1" ctrl+shift+F12
    for _ in $(seq 6000); do [ "$(state)" -ge "$2" ] && return 0; sleep 0.1; done
    echo "window.sh: the station holds $(state) messages, not $2" >&2
    return 1
}
press 1 1
sleep 3
station_rss=$(rss "$pid")
press 10000 10001
sleep 3
station_rss_after=$(rss "$pid")

printf '%-58s %10s %22s %8s\n' "figure" "station" "minimal window" "ratio"
printf '%-58s %7.1f ms %19.1f ms %8.3f  (goal <= 1.2)\n' \
    "start-up to the window shown, 100 exchanges (median of $runs)" \
    "$(echo "$st / 1000" | bc -l)" "$(echo "$mt / 1000" | bc -l)" "$(echo "$st / $mt" | bc -l)"
printf '%-58s %7.1f ms %19.1f ms %8.3f  (the text alone: %.3f)\n' \
    "  the same against the minimal window with menu and text" \
    "$(echo "$st / 1000" | bc -l)" "$(echo "$tt / 1000" | bc -l)" "$(echo "$st / $tt" | bc -l)" \
    "$(echo "$tt / $mt" | bc -l)"
printf '%-58s %7d kB %19d kB %8.3f  (goal <= 1.2)\n' \
    "resident memory at rest, full main window" "$station_rss" "$minimal_rss" \
    "$(echo "$station_rss / $minimal_rss" | bc -l)"
printf '%-58s %7d kB %19d kB %8.3f  (the text alone: %.3f)\n' \
    "  the same against the minimal window with menu and text" "$station_rss" "$text_rss" \
    "$(echo "$station_rss / $text_rss" | bc -l)" "$(echo "$text_rss / $minimal_rss" | bc -l)"
printf '%-58s %7d kB %22s %8.1f MB  (goal <= 20 MB)\n' \
    "growth after 10000 more test messages" "$station_rss_after" "" \
    "$(echo "($station_rss_after - $station_rss) / 1024" | bc -l)"
