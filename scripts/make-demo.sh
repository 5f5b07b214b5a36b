#!/usr/bin/env bash
# Makes the demo: DIR/work, a working directory with three sample exchanges,
# and DIR/config, a settings home whose station uses the simulated port "<".
# Whatever exists already is kept, so the demo's records survive a restart.
set -euo pipefail
demo=$1
work=$demo/work
settings_dir="$demo/config/НПФ Велтра"
mkdir -p "$work" "$settings_dir"

if [ ! -f "$settings_dir/ЛОРК_ЗЛК.conf" ]; then
    # The settings store's own spelling of group "Модем2" and key "Порт".
    printf '[%%U041C%%U043E%%U0434%%U0435%%U043C2]\n%%U041F%%U043E%%U0440%%U0442=<\n' \
        > "$settings_dir/ЛОРК_ЗЛК.conf"
fi

# exchange FOLDER SITE SERIAL PASSWORD ENABLE-MASK SIGNAL-MASK (masks as 4 hex bytes, LE)
exchange() {
    local dir=$work/$1
    [ -f "$dir/Паспорт.dat" ] && return 0
    mkdir -p "$dir"
    printf 'Site=%s\nНомер=%s\nМодификация=1\nModemDial=ATDP%s\nPassword=%s\nS_5=Дверь машзала\nS_6=Пожарный шлейф\nS_7=Температура\nS_8=Электропитание 220 В\n' \
        "$2" "$3" "$3" "$4" | sed 's/$/\r/' | iconv -f UTF-8 -t CP1251 > "$dir/Паспорт.dat"
    head -c 8192 /dev/zero > "$dir/Настройки.zlk"
    printf "$5$6" | dd of="$dir/Настройки.zlk" bs=1 seek=320 conv=notrunc status=none
}
exchange ats-center "Центральная АТС" 1001 A1B2C3 '\xff\x01' '\x1f\x01'
exchange ats-north "АТС Северная" 1002 NORTH7 '\xff\x00' '\x07\x00'
exchange ats-river "Заречная АТС-5" 1003 R5R5R5 '\x7f\x00' '\x03\x00'
