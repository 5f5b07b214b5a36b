#!/usr/bin/env bash
# Makes the tones the sound tests play: quarter-second sine tones, 8 kHz mono
# 16-bit, a whole number of periods each so that a looped tone has no seam.
# Needs sox.
set -euo pipefail
cd "$(dirname "$0")/fixtures"
sox -D -n -r 8000 -c 1 -b 16 tone440.wav synth 0.25 sine 440 gain -6
sox -D -n -r 8000 -c 1 -b 16 tone1000.wav synth 0.25 sine 1000 gain -6
# The same 440 Hz tone in 8-bit samples, whose silence is 128 rather than 0.
sox -D -n -r 8000 -c 1 -b 8 tone440u8.wav synth 0.25 sine 440 gain -6
# A wave file of a kind Qt's sound effect does not decode (A-law).
sox -D -n -r 8000 -c 1 -e a-law alaw.wav synth 0.05 sine 440
