#!/usr/bin/env bash
# The station idle: the real program with its port open on the line
# simulator, waiting for calls. Prints the CPU time all its threads took over
# SECONDS of wall time (from the kernel's per-thread run time, in ns), its
# ratio to one core over the same time, and the wake-ups a second (context
# switches of all its threads).
#   bench/idle.sh BUILD_DIR [SECONDS]      default 60
set -euo pipefail
build=$1
seconds=${2:-60}
tmp=$(mktemp -d)
pids=()
cleanup() {
    for p in "${pids[@]}"; do kill "$p" 2>/dev/null || true; done
    wait 2>/dev/null || true
    rm -rf "$tmp"
}
trap cleanup EXIT
mkdir -p "$tmp/work/south" "$tmp/config/НПФ Велтра" "$tmp/runtime"
chmod 700 "$tmp/runtime"
printf 'Site=Южная\r\nНомер=2002\r\nModemDial=ATDP1\r\nPassword=SOUTH1\r\n' |
    iconv -f UTF-8 -t CP1251 >"$tmp/work/south/Паспорт.dat"
# The settings store's own spelling of group "Модем2" and key "Порт".
printf '[%%U041C%%U043E%%U0434%%U0435%%U043C2]\n%%U041F%%U043E%%U0440%%U0442=%s\n' \
    "$tmp/modem" >"$tmp/config/НПФ Велтра/ЛОРК_ЗЛК.conf"

mkfifo "$tmp/sim-in"
"$build/tools/zlk-sim" --link "$tmp/modem" --unit serial=2002,password=SOUTH1 \
    <"$tmp/sim-in" >"$tmp/sim-out" 2>&1 &
pids+=($!)
exec 3>"$tmp/sim-in" # keeps the simulator's input open
for _ in $(seq 100); do grep -q '^ready$' "$tmp/sim-out" && break; sleep 0.1; done

(cd "$tmp/work" && XDG_CONFIG_HOME="$tmp/config" XDG_RUNTIME_DIR="$tmp/runtime" \
    QT_QPA_PLATFORM=offscreen LORK_UNATTENDED=1 LORK_TRACE_STATE=1 \
    exec "$build/lork-alarm" 2>"$tmp/station-err") &
station=$!
pids+=("$station")
for _ in $(seq 600); do grep -q 'state Ожидание сообщений' "$tmp/station-err" && break; sleep 0.1; done
grep -q 'state Ожидание сообщений' "$tmp/station-err" || {
    echo "idle.sh: the station did not reach its idle state" >&2
    cat "$tmp/station-err" >&2
    exit 1
}
sleep 2 # the last start-up steps settle

# Run time (ns) and context switches of all threads of the station.
sample() {
    local ns=0 switches=0 t
    for t in /proc/"$station"/task/*; do
        read -r run _ <"$t/schedstat" || continue
        ns=$((ns + run))
        switches=$((switches + $(awk '/ctxt_switches/ { s += $2 } END { print s }' "$t/status")))
    done
    echo "$ns $switches"
}
read -r ns0 sw0 < <(sample)
start=$(date +%s%N)
sleep "$seconds"
read -r ns1 sw1 < <(sample)
end=$(date +%s%N)
awk -v cpu=$((ns1 - ns0)) -v wall=$((end - start)) -v sw=$((sw1 - sw0)) 'BEGIN {
    printf "%-58s %-26s %-26s %7.5f  (goal <= 0.001)\n", "CPU of the idle station, port open on the simulator",
        sprintf("%.1f ms CPU, %.1f wake-ups/s", cpu / 1e6, sw / (wall / 1e9)),
        sprintf("one core %.1f s", wall / 1e9), cpu / wall }'
