#!/bin/sh
# lork-alarm notification command: mails every event through sendmail.
#   [Оповещение]
#   Команда=/usr/local/bin/notify-mail.sh ops@example.org
# The event's fields come in the environment (LORK_...) and as JSON on the
# standard input; they are only ever printed as data, never run or put in a
# command line. SENDMAIL names another sendmail (/usr/sbin/sendmail).
set -eu
to=${1:?usage: notify-mail.sh ADDRESS}
sendmail=${SENDMAIL:-/usr/sbin/sendmail}

# The subject on one line (a line end in a name would end the header), in
# the encoded form a header needs for non-ASCII text.
subject=$(printf '%s' "$LORK_TEXT" | tr '\r\n\t' '   ' | base64 -w0)

{
    printf 'To: %s\n' "$to"
    printf 'Subject: =?UTF-8?B?%s?=\n' "$subject"
    printf 'MIME-Version: 1.0\n'
    printf 'Content-Type: text/plain; charset=UTF-8\n'
    printf 'Content-Transfer-Encoding: 8bit\n\n'
    printf '%s\n\n' "$LORK_TEXT"
    if [ "$LORK_EVENT" = alarm ]; then
        printf 'Датчик  Сейчас  Макс  Изм  Название\n'
        n=1
        while [ "$n" -le 16 ]; do
            printf '%6s  %6s  %4s  %3s  %s\n' "$n" \
                "$(printenv "LORK_SENSOR_${n}_NOW")" "$(printenv "LORK_SENSOR_${n}_MAX")" \
                "$(printenv "LORK_SENSOR_${n}_CHANGED")" "$(printenv "LORK_SENSOR_${n}_NAME")"
            n=$((n + 1))
        done
        printf '\n'
    fi
    # Every field, for a program that reads the mail: the event's JSON
    # object, as the station wrote it on the standard input.
    cat
} | "$sendmail" -i -- "$to"
