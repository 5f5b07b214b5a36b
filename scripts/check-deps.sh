#!/usr/bin/env bash
# CI: checks how scripts/deps.sh calls apt-get, without installing anything.
# Stand-ins for id, dpkg-query, sudo and apt-get (first on PATH) make every
# package look missing; the sudo stand-in clears the environment as sudo does
# (env_reset). Every apt-get call must then still see
# DEBIAN_FRONTEND=noninteractive, as a user (through sudo) and as root.
set -euo pipefail
cd "$(dirname "$0")/.."

stubs=$(mktemp -d)
trap 'rm -rf "$stubs"' EXIT
cat >"$stubs/id" <<'EOF'
#!/bin/sh
echo "$STUB_UID"
EOF
cat >"$stubs/dpkg-query" <<'EOF'
#!/bin/sh
exit 1
EOF
cat >"$stubs/sudo" <<'EOF'
#!/bin/sh
echo "sudo $*" >>"$STUB_LOG"
exec env -i PATH="$PATH" STUB_LOG="$STUB_LOG" "$@"
EOF
cat >"$stubs/apt-get" <<'EOF'
#!/bin/sh
echo "apt-get $1 DEBIAN_FRONTEND=${DEBIAN_FRONTEND:-}" >>"$STUB_LOG"
EOF
chmod +x "$stubs"/*

failed=0
for uid in 1000 0; do
    log="$stubs/log-$uid"
    : >"$log"
    env -u DEBIAN_FRONTEND PATH="$stubs:$PATH" STUB_UID=$uid STUB_LOG="$log" \
        scripts/deps.sh test >/dev/null
    calls=$(grep -c '^apt-get ' "$log" || true)
    quiet=$(grep -c '^apt-get .* DEBIAN_FRONTEND=noninteractive$' "$log" || true)
    through_sudo=$(grep -c '^sudo ' "$log" || true)
    if [ "$calls" -ne 2 ] || [ "$quiet" -ne "$calls" ] ||
        { [ "$uid" -ne 0 ] && [ "$through_sudo" -ne "$calls" ]; } ||
        { [ "$uid" -eq 0 ] && [ "$through_sudo" -ne 0 ]; }; then
        echo "scripts/deps.sh as uid $uid: apt-get must run twice, with" \
            "DEBIAN_FRONTEND=noninteractive, through sudo only when not root:" >&2
        sed 's/^/  /' "$log" >&2
        failed=1
    fi
done
[ "$failed" -eq 0 ] || exit 1
echo "deps.sh: apt-get runs noninteractive, as a user and as root"
