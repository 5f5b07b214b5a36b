#!/usr/bin/env bash
# The board of every station (board/index.html) on a demo network: a
# Mosquitto broker with a WebSockets listener that also serves the page, and
# two stations, each on the line simulator with exchanges of its own whose
# units call in by themselves; station "Юг" answers on two lines.
#
#   scripts/board-demo.sh         runs until Ctrl+C, and prints the page's address
#
# DEMO=${XDG_DATA_HOME:-~/.local/share}/lork-alarm-board-demo holds it all:
#   DEMO/broker/       the broker's configuration and log
#   DEMO/<station>/    each station's working directory (work/), settings
#                      home (config/), runtime folder (run/), simulated lines,
#                      the simulator's log (zlk-sim.log) and the station's
#                      (station.log), made afresh each run
#   DEMO/board.png     the page after a few calls (see below)
# Without a desktop (neither DISPLAY nor WAYLAND_DISPLAY set) it also takes a
# screenshot of the page with headless Chromium (package chromium; with
# chromium-driver and python3-selenium the page is open from the start and
# shows the events too) once the stations have taken a few calls, and prints
# its path.
#
# The programs: $LORK_ALARM_BIN and $ZLK_SIM_BIN, else build/lork-alarm and
# build/tools/zlk-sim of this repository (scripts/station.sh builds them),
# else lork-alarm and zlk-sim on the PATH. The page: $LORK_BOARD_DIR, else
# board/ of this repository, else /usr/share/lork-alarm/board.
# Settings of the run:
#   LORK_BOARD_PORT=PORT     the page's and the WebSockets port (the first
#                            free one from 18080); the stations' MQTT port is
#                            the first free one from 18830
#   LORK_DEMO_CALLS=MIN:MAX  seconds between two calls of a station (10:25)
#   LORK_BOARD_SHOT_CALLS=N  calls before the screenshot (4)
set -euo pipefail

me="board-demo"
fail() {
    echo "$me: $*" >&2
    exit 1
}
say() { echo "$me: $*"; }

here=$(cd "$(dirname "$(readlink -f "$0")")" && pwd -P)
repo=$(cd "$here/.." && pwd -P)
pick() { # the first of the candidates that is an executable file
    local c
    for c in "$@"; do
        if [ -n "$c" ] && [ -x "$c" ]; then
            echo "$c"
            return
        fi
    done
}
alarm=$(pick "${LORK_ALARM_BIN:-}" "$repo/build/lork-alarm" "$(command -v lork-alarm || true)")
sim=$(pick "${ZLK_SIM_BIN:-}" "$repo/build/tools/zlk-sim" "$(command -v zlk-sim || true)")
[ -n "$alarm" ] || fail "the station lork-alarm is missing (set LORK_ALARM_BIN, or build it: scripts/station.sh)"
[ -n "$sim" ] || fail "the line simulator zlk-sim is missing (set ZLK_SIM_BIN)"
board=${LORK_BOARD_DIR:-}
for b in "$board" "$repo/board" /usr/share/lork-alarm/board; do
    if [ -n "$b" ] && [ -f "$b/index.html" ]; then
        board=$(cd "$b" && pwd -P)
        break
    fi
done
[ -f "$board/index.html" ] || fail "the board's page is missing (set LORK_BOARD_DIR)"
command -v mosquitto >/dev/null || [ -x /usr/sbin/mosquitto ] ||
    fail "the broker mosquitto is missing (package mosquitto)"
mosquitto=$(command -v mosquitto || echo /usr/sbin/mosquitto)
calls=${LORK_DEMO_CALLS:-10:25}
shot_calls=${LORK_BOARD_SHOT_CALLS:-4}
headless=
if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then
    headless=1
fi
chromium=$(command -v chromium || command -v chromium-browser || true)

demo=${XDG_DATA_HOME:-$HOME/.local/share}/lork-alarm-board-demo
mkdir -p "$demo/broker"

free_port() { # the first port from $1 on that nothing listens on at 127.0.0.1
    local p=$1
    while (exec 3<>"/dev/tcp/127.0.0.1/$p") 2>/dev/null; do
        p=$((p + 1))
    done
    echo "$p"
}
ws_port=${LORK_BOARD_PORT:-$(free_port 18080)}
mqtt_port=$(free_port 18830)
[ "$mqtt_port" != "$ws_port" ] || mqtt_port=$(free_port $((ws_port + 1)))

# --- The broker ----------------------------------------------------------------

# As examples/mosquitto-board.conf, on loopback ports of the demo's own. Run as
# root, the broker would change to the mosquitto account, which may not enter
# this folder.
cat > "$demo/broker/mosquitto.conf" <<EOF
user $(id -un)
per_listener_settings false
allow_anonymous true
persistence false
log_dest file $demo/broker/mosquitto.log
listener $mqtt_port 127.0.0.1
listener $ws_port 127.0.0.1
protocol websockets
http_dir $board
EOF
: > "$demo/broker/mosquitto.log"

pids=()
# shellcheck disable=SC2317 # run by the EXIT trap
stop() {
    local i
    for ((i = ${#pids[@]} - 1; i >= 0; i--)); do
        kill -TERM "${pids[i]}" 2>/dev/null || true
        wait "${pids[i]}" 2>/dev/null || true
    done
}
trap stop EXIT
trap 'exit 0' INT TERM HUP

deathsig=()
if command -v setpriv >/dev/null; then
    deathsig=(setpriv --pdeathsig TERM --)
fi
"${deathsig[@]}" "$mosquitto" -c "$demo/broker/mosquitto.conf" > "$demo/broker/out.log" 2>&1 &
pids+=($!)
for _ in $(seq 100); do
    if (exec 3<>"/dev/tcp/127.0.0.1/$ws_port") 2>/dev/null &&
        (exec 3<>"/dev/tcp/127.0.0.1/$mqtt_port") 2>/dev/null; then
        break
    fi
    kill -0 "${pids[0]}" 2>/dev/null || fail "the broker did not start: $(cat "$demo/broker/out.log")"
    sleep 0.1
done

# --- The stations ----------------------------------------------------------------

# The settings store's spelling of a key (QSettings' INI): %U and four
# hexadecimal digits for each letter beyond ASCII.
ini_key() {
    local s=$1 out="" c i
    for ((i = 0; i < ${#s}; i++)); do
        c=${s:i:1}
        if [[ $c == [A-Za-z0-9_] ]]; then
            out+=$c
        else
            out+=$(printf '%%U%04X' "'$c")
        fi
    done
    echo "$out"
}

# exchange WORK FOLDER SITE SERIAL PASSWORD: a passport with sensor names.
exchange() {
    local dir=$1/$2
    [ -f "$dir/Паспорт.dat" ] && return 0
    mkdir -p "$dir"
    printf '%s\n' "Site=$3" "Номер=$4" "Модификация=1" "ModemDial=ATDP$4" "Password=$5" \
        "S_5=Дверь машзала" "S_6=Пожарный шлейф" "S_7=Температура" \
        "S_8=Питание 220 В" "S_9=Охрана периметра" |
        sed 's/$/\r/' | iconv -f UTF-8 -t CP1251 > "$dir/Паспорт.dat"
}

# station NAME LINES EXCHANGE...: each EXCHANGE is folder|site|serial, and
# |silent for one whose unit never calls; the station and its simulator
# started afresh, their logs in DEMO/NAME.
export LC_ALL=C.UTF-8
station() {
    local name=$1 lines=$2 home=$demo/$1
    shift 2
    # Each run from the start: nobody deletes the messages of a demo station.
    rm -rf "$home"
    mkdir -p "$home/work" "$home/config/НПФ Велтра" "$home/run"
    chmod 700 "$home/run"
    local units=() links=() entry folder site serial mode k
    for entry in "$@"; do
        IFS="|" read -r folder site serial mode <<< "$entry"
        exchange "$home/work" "$folder" "$site" "$serial" DEMO01
        # An exchange marked "silent" has no unit on the line: it never calls.
        [ "$mode" = silent ] ||
            units+=(--unit "serial=$serial,password=DEMO01,word=0,sensors=0x01FF")
    done
    {
        printf '[%s]\n%s=%s\n' "$(ini_key Модем2)" "$(ini_key Порт)" "$home/line1"
        for k in $(seq 2 "$lines"); do
            printf '\n[%s]\n%s=%s\n' "$(ini_key "Линия$k")" "$(ini_key Порт)" "$home/line$k"
        done
        printf '\n[MQTT]\n%s=127.0.0.1:%s\n%s=%s\n' "$(ini_key Адрес)" "$mqtt_port" \
            "$(ini_key Имя)" "$name"
    } > "$home/config/НПФ Велтра/ЛОРК_ЗЛК.conf"
    for k in $(seq "$lines"); do
        links+=(--link "$home/line$k")
    done
    "${deathsig[@]}" "$sim" "${links[@]}" --auto-call "$calls" --auto-fault 0 "${units[@]}" \
        > "$home/zlk-sim.log" 2>&1 &
    pids+=($!)
    for _ in $(seq 100); do
        grep -qx ready "$home/zlk-sim.log" 2>/dev/null && break
        sleep 0.1
    done
    grep -qx ready "$home/zlk-sim.log" || fail "the line simulator of $name did not start (see $home/zlk-sim.log)"
    (cd "$home/work" && XDG_CONFIG_HOME=$home/config XDG_RUNTIME_DIR=$home/run \
        QT_QPA_PLATFORM=offscreen LORK_UNATTENDED=1 exec "${deathsig[@]}" "$alarm") \
        > "$home/station.log" 2>&1 &
    pids+=($!)
}

station Север 1 \
    "ats-center|Центральная АТС|1001" \
    "ats-north|АТС Северная|1002" \
    "ats-river|Заречная АТС-5|1003"
station Юг 2 \
    "ats-south|АТС Южная|2001" \
    "ats-port|Портовая АТС|2002" \
    "ats-park|АТС Парковая|2003" \
    "ats-field|Полевая АТС|2004|silent"

url="http://127.0.0.1:$ws_port/"
say "the board: $url (the broker: MQTT on 127.0.0.1:$mqtt_port, WebSockets and the page on $ws_port)"
say "stations Север (1 line) and Юг (2 lines) in $demo; each exchange calls every $calls seconds"

acknowledged() { # calls acknowledged so far by both stations
    cat "$demo"/Север/zlk-sim.log "$demo"/Юг/zlk-sim.log 2>/dev/null | grep -c 'rx-frame S' || true
}
until_calls() { # waits until both stations have taken $1 calls between them
    while [ "$(acknowledged)" -lt "$1" ]; do
        for p in "${pids[@]}"; do
            kill -0 "$p" 2>/dev/null || fail "a program of the demo ended (logs in $demo)"
        done
        sleep 1
    done
    sleep 2 # the stations publish a moment after the 'S'
}
if [ -n "$headless" ]; then
    # The page stays open from the start with Selenium (the board's browser
    # test's driver, tests/app/boardpeer.py), so the screenshot shows the
    # events as they came; without it, Chromium opens the page once for the
    # screenshot (the stations and exchanges only: events are not kept).
    peer=$repo/tests/app/boardpeer.py
    rm -f "$demo/board.png" "$demo/peer.in"
    if [ -f "$peer" ] && command -v chromedriver >/dev/null &&
        /usr/bin/python3 -c 'import selenium' 2>/dev/null; then
        mkfifo "$demo/peer.in"
        PYTHONIOENCODING=utf-8 "${deathsig[@]}" /usr/bin/python3 "$peer" "$url" 1400x900 \
            < "$demo/peer.in" > "$demo/peer.out" 2> "$demo/peer.log" &
        pids+=($!)
        exec 8> "$demo/peer.in"
        say "waiting for $shot_calls calls before the screenshot"
        until_calls "$shot_calls"
        echo "shot $demo/board.png" >&8
        for _ in $(seq 300); do
            grep -q '^ok$\|^error' "$demo/peer.out" && break
            sleep 0.1
        done
        echo quit >&8
        exec 8>&-
    elif [ -n "$chromium" ]; then
        say "waiting for $shot_calls calls before the screenshot"
        until_calls "$shot_calls"
        sandbox=()
        [ "$(id -u)" -ne 0 ] || sandbox=(--no-sandbox)
        profile=$(mktemp -d)
        "$chromium" --headless "${sandbox[@]}" --disable-gpu --hide-scrollbars \
            --user-data-dir="$profile" --window-size=1400,900 --virtual-time-budget=4000 \
            --screenshot="$demo/board.png" "$url" > "$demo/chromium.log" 2>&1 || true
        rm -rf "$profile"
    else
        say "no desktop and no chromium (package chromium): no screenshot"
    fi
    if [ -f "$demo/board.png" ]; then
        say "the page after $(acknowledged) calls: $demo/board.png"
    elif [ -n "$chromium" ]; then
        say "no screenshot (see $demo/peer.log or $demo/chromium.log)"
    fi
fi
say "Ctrl+C ends it"
wait "${pids[0]}"
