# shellcheck shell=bash
# The start the bench scripts share; sourced, not run. It makes the
# temporary folder $tmp, removed at the end with every process whose id the
# script adds to the array pids and every folder it adds to the array dirs.
tmp=$(mktemp -d)
pids=()
dirs=()
cleanup() {
    for p in "${pids[@]}"; do kill "$p" 2>/dev/null || true; done
    wait 2>/dev/null || true
    rm -rf "$tmp" "${dirs[@]}"
}
trap cleanup EXIT
# A signal ends the script through its exit, so the cleanup runs.
trap 'exit 130' INT
trap 'exit 143' TERM

# busy_cores: the programs run after it (through "${pin[@]}") on cores 0 and
# 1, with a busy loop pinned to each of them: a loaded machine.
pin=()
busy_cores() {
    pin=(taskset -c 0,1)
    for _ in 1 2; do
        taskset -c 0,1 sh -c 'while :; do :; done' &
        pids+=($!)
    done
}

# virtual_display SCRIPT: a virtual display of our own (Xvfb), exported as
# DISPLAY, once it takes clients; SCRIPT names the caller in the error.
virtual_display() {
    local n
    for n in $(seq 90 120); do
        [ -e "/tmp/.X11-unix/X$n" ] || [ -e "/tmp/.X$n-lock" ] || break
    done
    # -noreset: a server that resets when its last client goes refuses the
    # next one for a moment, and every start may be the only client.
    Xvfb ":$n" -screen 0 1280x1024x24 -nolisten tcp -noreset >/dev/null 2>&1 &
    pids+=($!)
    export DISPLAY=:$n
    for _ in $(seq 200); do xdotool getmouselocation >/dev/null 2>&1 && return 0; sleep 0.05; done
    echo "$1: the virtual display $DISPLAY did not start" >&2
    exit 1
}

# station_home PORT [PORT2 ... PORT8]: the station's settings home
# $tmp/config, its settings file naming PORT as the modem's port (group
# "Модем2") and each PORTn as the port of line n (group "Линия<n>", the same
# keys as "Модем2"; the keys not written keep their defaults), and its runtime
# folder $tmp/run; exported for the station with error boxes written to
# standard error.
station_home() {
    mkdir -p "$tmp/config/НПФ Велтра" "$tmp/run"
    chmod 700 "$tmp/run"
    # The settings store's own spelling of groups "Модем2" and "Линия" and of
    # key "Порт".
    local port_key='%U041F%U043E%U0440%U0442' n=1 port
    {
        printf '[%%U041C%%U043E%%U0434%%U0435%%U043C2]\n%s=%s\n' "$port_key" "$1"
        shift
        for port in "$@"; do
            n=$((n + 1))
            printf '\n[%%U041B%%U0438%%U043D%%U0438%%U044F%d]\n%s=%s\n' "$n" "$port_key" "$port"
        done
    } >"$tmp/config/НПФ Велтра/ЛОРК_ЗЛК.conf"
    export XDG_CONFIG_HOME=$tmp/config XDG_RUNTIME_DIR=$tmp/run LORK_UNATTENDED=1
}

# passport DIR LINE...: the passport DIR/Паспорт.dat (DIR made when missing),
# one LINE a line, in Windows-1251 with CR LF.
passport() {
    local dir=$1
    shift
    mkdir -p "$dir"
    printf '%s\r\n' "$@" | iconv -f UTF-8 -t CP1251 >"$dir/Паспорт.dat"
}

# exchanges WORK COUNT: COUNT sample exchanges in the working directory WORK,
# folders ats-1 ... ats-COUNT: "АТС номер N", the unit's serial 1000 + N and
# password A1B2C3 (zlk-sim --unit serial=1000+N,password=A1B2C3 calls for
# it), sensors 6 and 7 named; its Настройки.zlk with sensors 1 to 10 in use
# and 1 to 5 signalling.
exchanges() {
    local i dir
    mkdir -p "$1"
    for i in $(seq 1 "$2"); do
        dir=$1/ats-$i
        passport "$dir" "Site=АТС номер $i" "Номер=$((1000 + i))" "ModemDial=ATDP$i" \
            "Password=A1B2C3" "S_5=Дверь машзала" "S_6=Пожарный шлейф"
        head -c 8192 /dev/zero >"$dir/Настройки.zlk"
        printf '\377\003\037\000' | dd of="$dir/Настройки.zlk" bs=1 seek=320 conv=notrunc status=none
    done
}

# mqtt_port: a loopback port nobody listens on a moment ago, in mqtt_port.
mqtt_port() {
    while :; do
        mqtt_port=$((20000 + RANDOM % 40000))
        (: <"/dev/tcp/127.0.0.1/$mqtt_port") 2>/dev/null || return 0
    done
}

# mqtt_broker: a Mosquitto broker of our own on a free loopback port
# (mqtt_port), its configuration and log in $tmp/mqtt, once it accepts
# connections; its process id in mqtt_pid (and pids). Another port when the
# one picked was taken meanwhile.
mqtt_broker() {
    mkdir -p "$tmp/mqtt"
    for _ in 1 2 3 4 5; do
        mqtt_port
        # As root the broker would otherwise change to the mosquitto account,
        # which cannot enter a temporary folder of root's.
        printf 'user %s\nallow_anonymous true\npersistence false\nlog_dest file %s\nlistener %s 127.0.0.1\n' \
            "$(id -un)" "$tmp/mqtt/mosquitto.log" "$mqtt_port" >"$tmp/mqtt/mosquitto.conf"
        mosquitto -c "$tmp/mqtt/mosquitto.conf" >>"$tmp/mqtt/mosquitto.out" 2>&1 &
        mqtt_pid=$!
        pids+=("$mqtt_pid")
        for _ in $(seq 200); do
            kill -0 "$mqtt_pid" 2>/dev/null || break
            (: <"/dev/tcp/127.0.0.1/$mqtt_port") 2>/dev/null && return 0
            sleep 0.05
        done
        kill "$mqtt_pid" 2>/dev/null || true
        wait "$mqtt_pid" 2>/dev/null || true
    done
    echo "mqtt_broker: mosquitto did not start" >&2
    cat "$tmp/mqtt/mosquitto.out" "$tmp/mqtt/mosquitto.log" >&2 2>/dev/null
    exit 1
}

# station_mqtt PORT NAME: the group "MQTT" of the settings file station_home
# wrote, naming the broker 127.0.0.1:PORT and the station NAME (its topics
# lork/NAME/...).
station_mqtt() {
    # The settings store's own spelling of keys "Адрес" and "Имя".
    printf '\n[MQTT]\n%%U0410%%U0434%%U0440%%U0435%%U0441=127.0.0.1:%s\n%%U0418%%U043C%%U044F=%s\n' \
        "$1" "$2" >>"$tmp/config/НПФ Велтра/ЛОРК_ЗЛК.conf"
}
