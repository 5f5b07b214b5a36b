# shellcheck shell=bash
# The start the bench scripts share; sourced, not run. It makes the
# temporary folder $tmp, removed at the end with every process whose id the
# script adds to the array pids.
tmp=$(mktemp -d)
pids=()
cleanup() {
    for p in "${pids[@]}"; do kill "$p" 2>/dev/null || true; done
    wait 2>/dev/null || true
    rm -rf "$tmp"
}
trap cleanup EXIT

# station_home PORT: the station's settings home $tmp/config, its settings
# file naming PORT as the modem's port, and its runtime folder $tmp/run;
# exported for the station with error boxes written to standard error.
station_home() {
    mkdir -p "$tmp/config/НПФ Велтра" "$tmp/run"
    chmod 700 "$tmp/run"
    # The settings store's own spelling of group "Модем2" and key "Порт".
    printf '[%%U041C%%U043E%%U0434%%U0435%%U043C2]\n%%U041F%%U043E%%U0440%%U0442=%s\n' \
        "$1" >"$tmp/config/НПФ Велтра/ЛОРК_ЗЛК.conf"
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
