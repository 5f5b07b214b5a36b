#!/usr/bin/env bash
# The station's start with its kept messages: none, COUNT of them in its
# database (LORKStation.db), and COUNT in a journal file of an earlier version
# (LORKMessages.jrn) taken in at this first start; and with something other
# than a journal in place of LORKMessages.jrn (a named pipe, the station
# user's own link to /dev/zero, a device node as root, a journal of 1 GiB:
# three kept messages, then zero bytes, sparse) or a named pipe in place of
# the database. For each: the time from the start of the process to its first
# answer to --state, the most memory it held (VmHWM) two seconds after the
# start, the median over RUNS starts, and the messages it showed then.
# Goal: up within 2 s and under 100 MB resident whatever lies there.
#   bench/journal_start.sh BUILD_DIR [RUNS] [COUNT]      default 5, 10000
set -euo pipefail
build=$(cd "$1" && pwd -P)
runs=${2:-5}
count=${3:-10000}
fixture=$build/bench/bench_journal_fixture
[ -x "$build/lork-alarm" ] && [ -x "$fixture" ] || {
    echo "journal_start.sh: build lork-alarm and bench_journal_fixture in $build first" >&2
    exit 2
}
# shellcheck source=bench/common.sh
. "$(dirname "$0")/common.sh"
station_home "<" # the simulated port: no modem needed
export QT_QPA_PLATFORM=offscreen
"$fixture" "$tmp/three.jrn" 3
"$fixture" "$tmp/many.jrn" "$count"
mkdir -p "$tmp/many-db"
"$fixture" --database "$tmp/many-db" "$count"

# CASE: plants it in a fresh working directory $tmp/work.
plant() {
    rm -rf "$tmp/work"
    exchanges "$tmp/work" 3
    local j=$tmp/work/LORKMessages.jrn
    case $1 in
    none) ;;
    database) cp "$tmp/many-db/LORKStation.db" "$tmp/work/" ;;
    journal) cp "$tmp/many.jrn" "$j" ;;
    db-fifo) mkfifo "$tmp/work/LORKStation.db" ;;
    fifo) mkfifo "$j" ;;
    zero-link) ln -s /dev/zero "$j" ;;
    device) mknod "$j" c 1 5 ;; # /dev/zero's numbers
    sparse-1GiB) cp "$tmp/three.jrn" "$j" && truncate -s 1G "$j" ;;
    esac
}

# One start: prints "MS KB N", the time to the first --state answer, VmHWM
# two seconds after the start (or "- -" when it never answered in 10 s) and
# the messages the state line showed then.
one_start() {
    local start now pid hwm=- up=- shown=-
    start=$(date +%s%N)
    (cd "$tmp/work" && exec "$build/lork-alarm" 2>/dev/null) &
    pid=$!
    for _ in $(seq 1000); do
        if "$build/lork-alarm" --state >/dev/null 2>&1; then
            now=$(date +%s%N)
            up=$(((now - start) / 1000000))
            break
        fi
        sleep 0.01
    done
    sleep 2
    hwm=$(awk '/VmHWM/ { print $2 }' "/proc/$pid/status" 2>/dev/null || echo -)
    shown=$("$build/lork-alarm" --state 2>/dev/null | sed -n 's/.*\tmessages=\([0-9]*\)\t.*/\1/p')
    kill "$pid" 2>/dev/null || true
    wait "$pid" 2>/dev/null || true
    echo "$up $hwm ${shown:--}"
}

median() { sort -n | awk '{ v[NR] = $1 } END { print (NR ? v[int((NR + 1) / 2)] : "-") }'; }

printf '%-14s %12s %14s %10s\n' "in place" "up (ms)" "VmHWM (kB)" "messages"
for c in none database journal fifo zero-link device sparse-1GiB db-fifo; do
    if [ "$c" = device ] && [ "$(id -u)" -ne 0 ]; then
        printf '%-14s %12s %14s\n' "$c" "(root only)" ""
        continue
    fi
    : >"$tmp/results"
    for _ in $(seq "$runs"); do
        plant "$c"
        one_start >>"$tmp/results"
    done
    printf '%-14s %12s %14s %10s\n' "$c" "$(cut -d' ' -f1 "$tmp/results" | median)" \
        "$(cut -d' ' -f2 "$tmp/results" | median)" "$(cut -d' ' -f3 "$tmp/results" | sort -u | tr '\n' ' ')"
done
