#!/usr/bin/env bash
# lork-alarm-demo: the station on a simulated line, with sample exchanges whose
# alarm units call in by themselves every half minute to a minute.
#
#   demo.sh        (installed as /usr/bin/lork-alarm-demo)
#
# It makes the demo folder when missing, and reuses it (with the station's
# records) when it is there:
#   DEMO=${XDG_DATA_HOME:-~/.local/share}/lork-alarm-demo
#   DEMO/work          the station's working directory: five sample exchanges,
#                      the ring and the siren (Звонок.wav, Сирена.wav, made
#                      here), the report, the event log and the snapshots
#   DEMO/config        the settings home (XDG_CONFIG_HOME) of the demo's
#                      station: an operator's own settings are never touched
#   DEMO/modem         the simulated line: zlk-sim's link to its pseudo-terminal
#   DEMO/zlk-sim.log   what went over the line (zlk-sim's event lines);
#                      with several lines, that of line 1, and
#                      DEMO/zlk-sim2.log ... those of the further lines
# Then it starts zlk-sim with the exchanges' alarm units and the station (the
# same program as at a site: only its working directory, settings and port
# differ), and stops the simulator when the station ends, however it ends.
# Started while a demo runs, it brings that demo's station to the front.
#
# The programs: $LORK_ALARM_BIN and $ZLK_SIM_BIN, else lork-alarm and zlk-sim
# in the folder of this script (installed side by side in /usr/bin).
# Settings of the run:
#   LORK_DEMO_CALLS=MIN:MAX   seconds between two calls (30:60); the first
#                             call comes five seconds after the modem is set up
#   LORK_DEMO_FAULTS=PERCENT  the share of calls with a line fault (20)
#   LORK_DEMO_LINES=N         modem lines, 1 (the default) to 8: the station
#                             answers on N lines (groups Линия2 .. of its
#                             settings), and a simulator of its own plays the
#                             modem of each (DEMO/modem, DEMO/modem2 ...)
#                             with its share of the exchanges' units (dealt
#                             out in turn; with more than five lines three
#                             more sample exchanges take part), each calling
#                             on its own schedule: every line takes calls,
#                             and calls on several lines at once are common
#   LORK_DEMO_SCREENSHOT=1    after each call, a screenshot of the whole screen
#                             into DEMO/screen.png (scripts/station.sh sets it
#                             on the virtual display it starts without a
#                             desktop; it needs ImageMagick's import)
# On its standard output, one line per call: the time, the exchange, the
# sensors its unit reports in alarm, and whether the station acknowledged the
# message (the unit got its 'S'), read from the simulator's event lines.
# Exit status: the station's; 1 when the demo cannot start.
set -euo pipefail

me=lork-alarm-demo
fail() {
    echo "$me: $*" >&2
    exit 1
}

if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ] && [ -z "${QT_QPA_PLATFORM:-}" ]; then
    fail "no desktop: neither DISPLAY nor WAYLAND_DISPLAY is set; without one, run it as: xvfb-run -a $0"
fi

here=$(cd "$(dirname "$(readlink -f "$0")")" && pwd -P)
alarm=${LORK_ALARM_BIN:-$here/lork-alarm}
sim=${ZLK_SIM_BIN:-$here/zlk-sim}
[ -x "$alarm" ] || fail "the station $alarm is missing (set LORK_ALARM_BIN)"
[ -x "$sim" ] || fail "the line simulator $sim is missing (set ZLK_SIM_BIN)"
calls=${LORK_DEMO_CALLS:-30:60}
faults=${LORK_DEMO_FAULTS:-20}
screenshot=${LORK_DEMO_SCREENSHOT:-}
lines=${LORK_DEMO_LINES:-1}
case $lines in
[1-8]) ;;
*) fail "LORK_DEMO_LINES is a number of lines from 1 to 8, not $lines" ;;
esac
if [ -n "$screenshot" ] && ! command -v import >/dev/null; then
    fail "LORK_DEMO_SCREENSHOT needs ImageMagick's import (package imagemagick)"
fi

demo=${XDG_DATA_HOME:-$HOME/.local/share}/lork-alarm-demo
work=$demo/work
config=$demo/config
link=$demo/modem
mkdir -p "$work" "$config/НПФ Велтра"

# One demo at a time: the lock is held by this script and the station it
# starts. A second start leaves the line alone and brings that station up (the
# station's own single-instance rule).
exec 9>>"$demo/.lock"
if ! flock -n 9; then
    cd "$work"
    XDG_CONFIG_HOME=$config exec "$alarm"
fi

# --- The demo's data -------------------------------------------------------

# The settings store's own spelling of the keys (the file is QSettings' INI):
# СигналЗвук, group Модем2, Порт.
key_signal_sound='%U0421%U0438%U0433%U043D%U0430%U043B%U0417%U0432%U0443%U043A'
group_modem='%U041C%U043E%U0434%U0435%U043C2'
key_port='%U041F%U043E%U0440%U0442'
settings="$config/НПФ Велтра/ЛОРК_ЗЛК.conf"
if [ ! -f "$settings" ]; then
    # СигналЗвук=2: the ring when a call comes, the siren when its message
    # does; СигналФайл and Сигнал2Файл keep their defaults, Звонок.wav and
    # Сирена.wav in the working directory.
    printf '[General]\n%s=2\n\n[%s]\n%s=%s\n' \
        "$key_signal_sound" "$group_modem" "$key_port" "$link" > "$settings"
else
    # The demo folder may have moved (another XDG_DATA_HOME): the port follows.
    sed -i "s|^$key_port=.*|$key_port=$link|" "$settings"
    grep -q "^$key_signal_sound=" "$settings" ||
        sed -i "1i [General]\\n$key_signal_sound=2\\n" "$settings"
fi
# The further lines, as many as asked for this run: groups Линия2 .. (the
# station's spelling, as QSettings writes them), each on its own link.
links=(--link "$link")
group_line='%U041B%U0438%U043D%U0438%U044F'
awk -v group="[$group_line" '/^\[/ { skip = index($0, group) == 1 } !skip' "$settings" \
    > "$settings.part" && mv "$settings.part" "$settings"
for k in $(seq 2 "$lines"); do
    printf '\n[%s%d]\n%s=%s\n' "$group_line" "$k" "$key_port" "$link$k" >> "$settings"
    links+=(--link "$link$k")
done

# The exchanges: folder, site, serial, password, sensors in use, sensors that
# raise an alarm (bit n-1: sensor n). Sensors 1 to 5 have fixed names; the
# passport names 6 to 10. The station's commands carry the password of the
# first exchange of its register (ordered by name), whichever unit calls, so
# the units of one network share one password.
exchanges=(
    "ats-center|Центральная АТС|1001|A1B2C3|0x01FF|0x011F"
    "ats-north|АТС Северная|1002|A1B2C3|0x00FF|0x0007"
    "ats-river|Заречная АТС-5|1003|A1B2C3|0x007F|0x0003"
    "ats-station|Вокзальная АТС|1004|A1B2C3|0x03FF|0x021B"
    "ats-park|АТС Парковая|1005|A1B2C3|0x003F|0x0039"
)
# With more lines than the five exchanges, every line has an exchange of its
# own: three more.
if [ "$lines" -gt 5 ]; then
    exchanges+=(
        "ats-port|АТС Портовая|1006|A1B2C3|0x00FF|0x0013"
        "ats-south|Южная АТС-2|1007|A1B2C3|0x01FF|0x0105"
        "ats-airport|АТС Аэропорт|1008|A1B2C3|0x003F|0x0007"
    )
fi

le16() { # the two bytes of a 16-bit number, low first
    printf '%b' "\\0$(printf '%03o' $(($1 & 255)))\\0$(printf '%03o' $(($1 >> 8 & 255)))"
}

exchange() {
    local dir=$work/$1
    [ -f "$dir/Паспорт.dat" ] && return 0
    mkdir -p "$dir"
    printf '%s\n' "Site=$2" "Номер=$3" "Модификация=1" "ModemDial=ATDP$3" "Password=$4" \
        "S_5=Дверь машзала" "S_6=Пожарный шлейф" "S_7=Температура" \
        "S_8=Питание 220 В" "S_9=Охрана периметра" |
        sed 's/$/\r/' | iconv -f UTF-8 -t CP1251 > "$dir/Паспорт.dat"
    # The unit's settings image; the station reads its sensor masks only.
    head -c 8192 /dev/zero > "$dir/Настройки.zlk"
    { le16 "$5"; le16 "$6"; } | dd of="$dir/Настройки.zlk" bs=1 seek=320 conv=notrunc status=none
}

# A 16-bit mono wave file of SECONDS at 16 kHz; the awk statements `wave`
# set the sample v (-1..1) at time t, and may keep a phase in p.
sound() {
    local file=$1 seconds=$2 wave=$3
    [ -f "$file" ] && return 0
    LC_ALL=C awk -v seconds="$seconds" "
        function le(v, n,   i) { for (i = 0; i < n; i++) { printf \"%c\", v % 256; v = int(v / 256) } }
        BEGIN {
            rate = 16000; n = int(rate * seconds); pi = atan2(0, -1); p = 0
            printf \"RIFF\"; le(36 + 2 * n, 4); printf \"WAVEfmt \"
            le(16, 4); le(1, 2); le(1, 2); le(rate, 4); le(2 * rate, 4); le(2, 2); le(16, 2)
            printf \"data\"; le(2 * n, 4)
            for (i = 0; i < n; i++) {
                t = i / rate
                $wave
                # 10 ms to rise and to fall: no click at either end
                if (t < 0.01) v *= t / 0.01
                if (seconds - t < 0.01) v *= (seconds - t) / 0.01
                s = int(v * 20000); if (s < 0) s += 65536
                le(s, 2)
            }
        }" > "$file.part"
    mv "$file.part" "$file"
}

for entry in "${exchanges[@]}"; do
    IFS='|' read -r folder site serial password enable signal <<< "$entry"
    exchange "$folder" "$site" "$serial" "$password" "$enable" "$signal"
done
# The ring: two bursts of a warbling bell (440 and 480 Hz, 20 Hz warble).
sound "$work/Звонок.wav" 1.0 \
    'v = (t % 0.6 < 0.4) * (0.6 + 0.4 * (int(t * 40) % 2)) * 0.5 * (sin(2 * pi * 440 * t) + sin(2 * pi * 480 * t))'
# The siren: up from 600 to 1400 Hz and down again, twice.
sound "$work/Сирена.wav" 3.0 \
    'x = t % 1.5 / 0.75; if (x > 1) x = 2 - x; p += 2 * pi * (600 + 800 * x) / rate; v = sin(p)'

# --- The line and the station ------------------------------------------------

# The units of line K (1..$lines): the exchanges dealt out to the lines in
# turn, the first to line 1, the second to line 2 ...
units_of_line() {
    local k=$1 i=0 entry folder site serial password enable signal
    units=()
    for entry in "${exchanges[@]}"; do
        if [ $((i % lines + 1)) -eq "$k" ]; then
            IFS='|' read -r folder site serial password enable signal <<< "$entry"
            # At first no sensor is set (1: the sensor's alarm state); the
            # calls change the sensors in use.
            units+=(--unit "serial=$serial,password=$password,word=0,sensors=$enable")
        fi
        i=$((i + 1))
    done
}

# The simulator ends with this script however it ends (setpriv --pdeathsig,
# even on SIGKILL), and removes its link then.
deathsig=()
if command -v setpriv >/dev/null; then
    deathsig=(setpriv --pdeathsig TERM --)
fi
# One simulator a line, each with the units of its line and its own schedule
# of calls: the lines' calls come at times of their own, and overlap.
log=$demo/zlk-sim.log
logs=()
sim_pids=()
for k in $(seq "$lines"); do
    units_of_line "$k"
    if [ "$k" -eq 1 ]; then
        logs+=("$log")
    else
        logs+=("$demo/zlk-sim$k.log")
    fi
    "${deathsig[@]}" "$sim" "${links[@]:$((2 * k - 2)):2}" --auto-call "$calls" \
        --auto-fault "$faults" "${units[@]}" > "${logs[k - 1]}" 2>&1 9>&- &
    sim_pids+=($!)
done
station_pid=
calls_pid=

# shellcheck disable=SC2317 # run by the EXIT trap
stop() {
    if [ -n "$calls_pid" ]; then
        kill -TERM "$calls_pid" 2>/dev/null || true
    fi
    if [ -n "$station_pid" ] && kill -0 "$station_pid" 2>/dev/null; then
        kill -TERM "$station_pid" 2>/dev/null || true
        wait "$station_pid" 2>/dev/null || true
    fi
    local pid
    for pid in "${sim_pids[@]}"; do
        kill -TERM "$pid" 2>/dev/null || true
    done
    for pid in "${sim_pids[@]}"; do
        wait "$pid" 2>/dev/null || true
    done
}
trap stop EXIT

for k in $(seq "$lines"); do
    for _ in $(seq 100); do
        grep -qx ready "${logs[k - 1]}" 2>/dev/null && break
        kill -0 "${sim_pids[k - 1]}" 2>/dev/null ||
            fail "the line simulator did not start: $(cat "${logs[k - 1]}")"
        sleep 0.1
    done
    grep -qx ready "${logs[k - 1]}" || fail "the line simulator does not answer (see ${logs[k - 1]})"
done

# --- What the operator sees, on the terminal --------------------------------

# The sensors set in the low half of the sensor word $1 (their state now; the
# high half is the "Макс" state): "1, 4, 6", or "none".
alarm_sensors() {
    local word=$(($1 & 0xFFFF)) n list=()
    for n in $(seq 16); do
        if ((word >> (n - 1) & 1)); then list+=("$n"); fi
    done
    if [ ${#list[@]} -eq 0 ]; then
        echo none
    else
        local IFS=,
        echo "${list[*]}" | sed 's/,/, /g'
    fi
}

# The name of the exchange whose unit has serial number $1.
site_of() {
    local entry folder site serial rest
    for entry in "${exchanges[@]}"; do
        IFS='|' read -r folder site serial rest <<< "$entry"
        if [ "$serial" = "$1" ]; then
            echo "$site"
            return
        fi
    done
    echo "unit $1"
}

# One line per call from the simulator's event lines (see zlk-sim(1)): "call"
# opens it, "rx-frame S" is the station's acknowledgement, "hangup" or
# "unanswered" ends it; "faults" before a call names its line fault. With
# several lines each event comes with "line=K " before it (see
# line_events), and each line's call is followed on its own.
follow_calls() {
    local line at end says
    local -A serial=() word=() acked=() fault=()
    while IFS= read -r line; do
        at=1
        if [[ $line == line=* ]]; then
            at=${line%% *}
            at=${at#line=}
            line=${line#* }
        fi
        case $line in
        "faults "*) fault[$at]=${line#faults } ;;
        "call "*)
            serial[$at]=${line#* serial=}
            serial[$at]=${serial[$at]%% *}
            word[$at]=${line##* word=}
            acked[$at]=0
            ;;
        "rx-frame S "*) acked[$at]=1 ;;
        "hangup "* | "unanswered "*)
            [ -n "${serial[$at]:-}" ] || continue
            end=${line#* }
            if [ "${acked[$at]:-0}" -eq 1 ]; then
                says="acknowledged"
            elif [ "${line%% *}" = unanswered ]; then
                says="NOT acknowledged: not answered after $end rings"
            else
                says="NOT acknowledged: the line dropped ($end); the unit calls again"
            fi
            [ -z "${fault[$at]:-}" ] || says="$says; line fault on the way: ${fault[$at]}"
            [ "$lines" -eq 1 ] || says="$says; line $at"
            if [ -n "$screenshot" ]; then
                sleep 1 # the window follows the message a moment after its 'S'
                if import -window root "$demo/screen.part.png" 2>/dev/null; then
                    mv "$demo/screen.part.png" "$demo/screen.png"
                    says="$says; screen: $demo/screen.png"
                fi
            fi
            printf '%s  %s (serial %s): sensors in alarm: %s; %s\n' "$(date +%T)" \
                "$(site_of "${serial[$at]}")" "${serial[$at]}" "$(alarm_sensors "${word[$at]}")" \
                "$says"
            serial[$at]=""
            fault[$at]=""
            ;;
        esac
    done
}

if [ "$lines" -eq 1 ]; then
    echo "Demo: working directory $work, settings $config, line $link (log: $log)"
else
    echo "Demo: working directory $work, settings $config, $lines lines $link .. $link$lines (logs: $log, $demo/zlk-sim2.log ..)"
fi
if [ "$lines" -eq 1 ]; then
    echo "Demo: an exchange calls every $calls seconds; the first call comes within a minute"
else
    echo "Demo: on each line an exchange calls every $calls seconds; the first calls come within a minute"
fi
if [ -n "$screenshot" ]; then
    echo "Demo: the screen after each call: $demo/screen.png"
fi
# Every line's event lines, with "line=K " before them when there are
# several; each ends with its simulator (tail --pid), or with this script.
line_events() {
    local k
    if [ "$lines" -eq 1 ]; then
        exec tail -n +1 -f --pid="${sim_pids[0]}" "$log"
    fi
    for k in $(seq "$lines"); do
        tail -n +1 -f --pid="${sim_pids[k - 1]}" "${logs[k - 1]}" |
            sed -u "s/^/line=$k /" &
    done
    wait
}
follow_calls < <(line_events 9>&-) 9>&- &
calls_pid=$!
(cd "$work" && XDG_CONFIG_HOME=$config exec "$alarm") &
station_pid=$!

# Ctrl+C, a closed terminal or a SIGTERM to this script end the station in
# order; the simulator follows it.
trap 'kill -TERM "$station_pid" 2>/dev/null || true' INT TERM HUP
status=0
while :; do
    wait "$station_pid" && status=0 || status=$?
    if [ "$status" -gt 128 ] && kill -0 "$station_pid" 2>/dev/null; then
        continue # this script got a signal; the station is ending
    fi
    break
done
station_pid=
exit "$status"
