#!/usr/bin/env bash
# Makes the Debian package of a finished build and checks it without
# installing it:
#   scripts/check-package.sh BUILD_DIR [OUT_DIR]
# cpack (packaging/install.cmake) makes lork-alarm_<version>_<arch>.deb in a
# temporary folder, then the checks: the files it holds, with their modes and
# owner; its control fields (Package, Version, Architecture, the Qt 6
# libraries in Depends, Recommends, Section, Maintainer); the manual pages,
# English in man1 and Russian in ru/man1 (gzip, and groff's warnings for a
# UTF-8 and an ASCII terminal; each names every option --help names in its
# language); the desktop
# entries (desktop-file-validate);
# and the programs themselves, extracted with dpkg-deb -x into that folder:
# lork-alarm --version and zlk-sim --help. Every mismatch is named; the exit
# status is then 1 (2 for wrong arguments). Run it as the build folder's owner,
# root or not: the package is made and unpacked in the temporary folder, but
# cpack's install step writes its list of files (install_manifest.txt) into
# the build folder. With OUT_DIR, the checked package is copied there.
# Needs dpkg-dev and file (dpkg-shlibdeps), groff-base and desktop-file-utils:
# scripts/deps.sh test installs them.
set -euo pipefail
me=check-package.sh

if [ $# -lt 1 ] || [ $# -gt 2 ]; then
    echo "usage: $0 BUILD_DIR [OUT_DIR]" >&2
    exit 2
fi
build=$(realpath "$1")
out=${2:-}
[ -f "$build/CPackConfig.cmake" ] || {
    echo "$me: $build holds no CPackConfig.cmake: configure and build it first" >&2
    exit 2
}
if [ ! -w "$build" ]; then
    echo "$me: $(id -un) cannot write in $build, where cpack's install step writes" \
        "install_manifest.txt: run this as the owner of the build folder" >&2
    exit 2
fi
source_dir=$(sed -n 's/^CMAKE_HOME_DIRECTORY:INTERNAL=//p' "$build/CMakeCache.txt")
version=$(sed -n 's/^project(lork_alarm VERSION \([0-9.]*\).*/\1/p' "$source_dir/CMakeLists.txt")
arch=$(dpkg --print-architecture)
[ -n "$version" ] || {
    echo "$me: no project version in $source_dir/CMakeLists.txt" >&2
    exit 1
}

work=$(mktemp -d "${TMPDIR:-/tmp}/lork-package.XXXXXX")
trap 'rm -rf "$work"' EXIT

failures=()
fail() { failures+=("$*"); }

# --- The package -----------------------------------------------------------
if ! cpack --config "$build/CPackConfig.cmake" -B "$work/cpack" >"$work/cpack.log" 2>&1; then
    cat "$work/cpack.log" >&2
    echo "$me: cpack failed in $build (is the build complete?)" >&2
    exit 1
fi
deb=$work/cpack/lork-alarm_${version}_${arch}.deb
if [ ! -f "$deb" ]; then
    echo "$me: cpack made no $(basename "$deb"); it made:" >&2
    find "$work/cpack" -maxdepth 1 -name '*.deb' >&2
    exit 1
fi
echo "Package: $deb ($(stat -c %s "$deb") bytes)"

# --- Its files -------------------------------------------------------------
# Mode and path of every file (not folder), and every owner that is not root.
libdir=$(sed -n 's/^CMAKE_INSTALL_LIBDIR:PATH=//p' "$build/CMakeCache.txt")
expected=(
    "-rwxr-xr-x ./usr/bin/lork-alarm"
    "-rw-r--r-- ./usr/${libdir:-lib}/lork-alarm/lork-sound.so"
    "-rwxr-xr-x ./usr/bin/zlk-sim"
    "-rw-r--r-- ./usr/share/applications/lork-alarm.desktop"
    "-rw-r--r-- ./usr/share/icons/hicolor/scalable/apps/lork-alarm.svg"
    "-rw-r--r-- ./usr/share/man/man1/lork-alarm.1.gz"
    "-rw-r--r-- ./usr/share/man/man1/zlk-sim.1.gz"
    "-rw-r--r-- ./usr/share/man/ru/man1/lork-alarm.1.gz"
    "-rw-r--r-- ./usr/share/snmp/mibs/LORK-ALARM-MIB.txt"
    "-rw-r--r-- ./usr/share/lork-alarm/mibs/SNMPv2-SMI.txt"
    "-rw-r--r-- ./usr/share/lork-alarm/mibs/SNMPv2-TC.txt"
    "-rw-r--r-- ./usr/share/lork-alarm/mibs/SNMPv2-CONF.txt"
    "-rw-r--r-- ./usr/share/lork-alarm/mibs/README"
)
# The board: every file of board/ as it is in the source.
while IFS= read -r f; do
    expected+=("-rw-r--r-- ./usr/share/lork-alarm/board/$f")
done < <(cd "$source_dir/board" && find . -type f -printf '%P\n')
if [ -f "$source_dir/scripts/demo.sh" ]; then
    expected+=("-rwxr-xr-x ./usr/bin/lork-alarm-demo"
        "-rw-r--r-- ./usr/share/applications/lork-alarm-demo.desktop")
fi
# The operator's manual: every file of docs/manual, as it is there.
while IFS= read -r page; do
    expected+=("-rw-r--r-- ./usr/share/lork-alarm/manual/$page")
done < <(cd "$source_dir/docs/manual" && find . -type f -printf '%P\n')
dpkg-deb -c "$deb" >"$work/contents"
actual=$(awk '$1 !~ /^d/ { print $1, $6 }' "$work/contents" | sort)
wanted=$(printf '%s\n' "${expected[@]}" | sort)
if [ "$actual" != "$wanted" ]; then
    fail "the files (mode, path) differ from those expected (- expected, + in the package):
$(diff <(echo "$wanted") <(echo "$actual") | grep '^[<>]' | sed 's/^</  -/; s/^>/  +/')"
fi
not_root=$(awk '$2 != "root/root"' "$work/contents")
[ -z "$not_root" ] || fail "entries not owned by root/root:
$not_root"
outside=$(awk '$6 !~ /^\.\/usr\// && $6 != "./" && $6 != "./usr/"' "$work/contents")
[ -z "$outside" ] || fail "entries outside /usr:
$outside"

# --- Its control fields ----------------------------------------------------
field() { dpkg-deb -f "$deb" "$1"; }
[ "$(field Package)" = lork-alarm ] || fail "Package is '$(field Package)', not lork-alarm"
[ "$(field Version)" = "$version" ] || fail "Version is '$(field Version)', not $version"
[ "$(field Architecture)" = "$arch" ] || fail "Architecture is '$(field Architecture)', not $arch"
# The names of a relation field, one a line ("a (>= 1) | b" gives a and b).
names() { field "$1" | tr ',|' '\n' | sed 's/(.*//; s/^ *//; s/ *$//; /^$/d'; }
depends=$(names Depends)
for lib in libqt6core6 libqt6gui6 libqt6widgets6 libqt6multimedia6 libc6 libstdc++6 libsqlite3-0 \
    libmosquitto1 libsnmp40; do
    grep -qx -- "$lib" <<<"$depends" || fail "Depends names no $lib: $(field Depends)"
done
recommends=$(names Recommends)
for p in libqt6svg6 fonts-liberation fonts-dejavu-core; do
    grep -qx -- "$p" <<<"$recommends" || fail "Recommends names no $p: $(field Recommends)"
done
for f in Section Priority Maintainer Description Installed-Size; do
    [ -n "$(field "$f")" ] || fail "no $f field"
done

# --- Its contents, extracted -----------------------------------------------
root=$work/root
dpkg-deb -x "$deb" "$root"

# The manual pages, by their place under usr/share/man.
man_pages=(man1/lork-alarm man1/zlk-sim ru/man1/lork-alarm)
for page in "${man_pages[@]}"; do
    gz=$root/usr/share/man/$page.1.gz
    [ -f "$gz" ] || continue
    if ! gzip -t "$gz" 2>/dev/null; then
        fail "$page.1.gz is no gzip file"
        continue
    fi
    th=$(zcat "$gz" | grep '^\.TH' || true)
    [[ $th == *"\"lork-alarm $version\""* ]] ||
        fail "$page.1 does not carry the version $version in its .TH line"
    if command -v groff >/dev/null; then
        # On a UTF-8 terminal, and on an ASCII one (man in the C locale), where
        # a Cyrillic letter without a fallback is dropped with a warning.
        for device in utf8 ascii; do
            warnings=$(zcat "$gz" | LC_ALL=C.UTF-8 groff -k -man -T$device -ww -z 2>&1 || true)
            [ -z "$warnings" ] || fail "groff -T$device warns about $page.1:
$warnings"
        done
    else
        fail "no groff (package groff-base) to read the manual pages with"
    fi
done

if command -v desktop-file-validate >/dev/null; then
    for entry in "$root"/usr/share/applications/*.desktop; do
        [ -f "$entry" ] || continue
        report=$(desktop-file-validate "$entry" 2>&1) ||
            fail "$(basename "$entry") is no valid desktop entry: $report"
        exec_name=$(sed -n 's/^Exec=\([^ ]*\).*/\1/p' "$entry")
        [ -x "$root/usr/bin/$exec_name" ] ||
            fail "$(basename "$entry") starts $exec_name, which is not in /usr/bin of the package"
    done
else
    fail "no desktop-file-validate (package desktop-file-utils) to read the desktop entries with"
fi
if [ -f "$root/usr/share/icons/hicolor/scalable/apps/lork-alarm.svg" ] &&
    ! grep -q '<svg' "$root/usr/share/icons/hicolor/scalable/apps/lork-alarm.svg"; then
    fail "lork-alarm.svg holds no <svg> element"
fi

# The programs run from where they were extracted: every library they need
# is found, and they answer.
if [ -x "$root/usr/bin/lork-alarm" ]; then
    got=$("$root/usr/bin/lork-alarm" --version 2>&1) ||
        fail "usr/bin/lork-alarm --version ended with status $?: $got"
    [ "$got" = "lork-alarm $version" ] ||
        fail "usr/bin/lork-alarm --version says '$got', not 'lork-alarm $version'"
fi
if [ -x "$root/usr/bin/zlk-sim" ]; then
    got=$("$root/usr/bin/zlk-sim" --help 2>&1) ||
        fail "usr/bin/zlk-sim --help ended with status $?: $(echo "$got" | head -3)"
    [[ $got == "Usage: zlk-sim"* ]] ||
        fail "usr/bin/zlk-sim --help says '$(echo "$got" | head -1)'"
fi
# Every option a program's --help names is in its manual page: the station's
# help in English against man1, in Russian (--lang ru) against ru/man1.
for page in "${man_pages[@]}"; do
    program=$(basename "$page")
    bin=$root/usr/bin/$program
    gz=$root/usr/share/man/$page.1.gz
    if [ ! -x "$bin" ] || [ ! -f "$gz" ]; then continue; fi # missing: named above
    help=(--help)
    if [ "$program" = lork-alarm ]; then
        case $page in
        ru/*) help=(--lang ru --help) ;;
        *) help=(--lang en --help) ;;
        esac
    fi
    text=$(zcat "$gz" | sed 's/\\-/-/g')
    options=$("$bin" "${help[@]}" 2>/dev/null | grep -o -- '--[a-z][a-z-]*' | sort -u || true)
    [ -n "$options" ] || fail "$program ${help[*]} names no option"
    for option in $options; do
        [[ $text == *"$option"* ]] || fail "the manual page $page.1 does not name $option"
    done
done
for bin in "$root"/usr/bin/lork-alarm "$root"/usr/bin/zlk-sim; do
    [ -f "$bin" ] || continue
    if [[ $(file "$bin") == *"not stripped"* ]]; then
        fail "$(basename "$bin") is not stripped"
    fi
done

if [ ${#failures[@]} -gt 0 ]; then
    echo "$me: the package $(basename "$deb") does not hold what it should:" >&2
    printf -- '- %s\n' "${failures[@]}" >&2
    exit 1
fi
if [ -n "$out" ]; then
    mkdir -p "$out"
    cp "$deb" "$out/"
    echo "Copied to ${out%/}/$(basename "$deb")" # "out/" as given: one slash all the same
fi
echo "Package $(basename "$deb"): $(grep -vc '/$' "$work/contents") files, control fields," \
    "manual pages, desktop entries and programs as expected"
