#!/bin/sh
# lork-alarm notification command: posts the text of every event to an
# HTTP chat hook with curl, as the form field "text"; further FIELD=VALUE
# arguments go along with it (the chat to post to, say). For a Telegram bot:
#   [Оповещение]
#   Команда=/usr/local/bin/notify-chat.sh https://api.telegram.org/bot<TOKEN>/sendMessage chat_id=<CHAT>
# The text goes to curl as one argument and is encoded by curl; nothing of
# the event is run. curl's own time limit stays below the station's (10 s).
set -eu
url=${1:?usage: notify-chat.sh URL [FIELD=VALUE ...]}
shift
n=$#
while [ "$n" -gt 0 ]; do
    set -- "$@" --data-urlencode "$1"
    shift
    n=$((n - 1))
done
exec curl --silent --show-error --fail --max-time 8 --output /dev/null \
    "$@" --data-urlencode "text=$LORK_TEXT" "$url"
