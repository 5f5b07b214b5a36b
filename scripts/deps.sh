#!/usr/bin/env bash
# Installs the Debian packages the station needs, but only those that are
# missing (apt-get update runs once, and only then).
#   scripts/deps.sh run    to build and run the station
#   scripts/deps.sh headless  also a virtual display for a machine without a
#                          desktop (xvfb-run, which needs xauth) and
#                          ImageMagick for screenshots of it (scripts/station.sh)
#   scripts/deps.sh test   also what the tests need: GoogleTest, a
#                          PulseAudio server of their own for the sound test,
#                          clang-format for the formatting check, and clang
#                          with its runtimes for the fuzz targets (the
#                          sanitizer runtimes of g++ come with g++), and
#                          what scripts/check-package.sh reads the Debian
#                          package with (dpkg-shlibdeps, file, groff,
#                          desktop-file-validate), and a virtual display
#                          with a window manager (Xvfb, openbox) and xdotool
#                          for the test of the window the manager minimised,
#                          and curl for the notification example that posts
#                          to a chat hook, and the MQTT broker with its
#                          clients and the sqlite3 shell the outbox tests use,
#                          and openssl for the certificates of the TLS test,
#                          and net-snmp's snmptrapd and snmptranslate and
#                          libsmi's smilint for the SNMP tests and the MIB,
#                          and headless Chromium driven by Selenium for the
#                          board's browser test and benchmark (chromium,
#                          chromium-driver, python3-selenium)
#   scripts/deps.sh bench  also what bench/ needs: Google Benchmark, Boost
#                          for the CRC the receiver is measured against, and a
#                          virtual display with xdotool for the window figures
# The audio server is for the tests only: a desktop keeps its own sound service.
set -euo pipefail

packages=(cmake ninja-build g++ pkg-config
          qt6-base-dev qt6-multimedia-dev libqt6svg6
          qt6-tools-dev qt6-l10n-tools qt6-translations-l10n
          libsqlite3-dev libmosquitto-dev libsnmp-dev
          fonts-dejavu-core fonts-liberation)
if [ "${1:-run}" = test ]; then
    packages+=(libgtest-dev libgmock-dev pulseaudio pulseaudio-utils clang-format
               clang libclang-rt-dev dpkg-dev file groff-base desktop-file-utils
               xvfb openbox xdotool curl mosquitto mosquitto-clients sqlite3 openssl
               snmptrapd snmp smitools
               chromium chromium-driver python3-selenium)
fi
if [ "${1:-run}" = headless ]; then
    packages+=(xvfb xauth imagemagick)
fi
if [ "${1:-run}" = bench ]; then
    packages+=(libbenchmark-dev libboost-dev xvfb xdotool bc)
fi

missing=()
for p in "${packages[@]}"; do
    if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
        missing+=("$p")
    fi
done
if [ ${#missing[@]} -gt 0 ]; then
    echo "Installing: ${missing[*]}"
    sudo_cmd=()
    [ "$(id -u)" -eq 0 ] || sudo_cmd=(sudo)
    # sudo drops DEBIAN_FRONTEND from the environment: env hands it over.
    "${sudo_cmd[@]}" env DEBIAN_FRONTEND=noninteractive apt-get update
    "${sudo_cmd[@]}" env DEBIAN_FRONTEND=noninteractive apt-get install -y "${missing[@]}"
fi
