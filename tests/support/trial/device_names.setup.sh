#!/usr/bin/env bash
# Songs named like devices, for the device-names trial: CON.mp3, aux.mp3 and
# lpt1.mp3 in a folder Devices, NUL.mp3 in a folder named PRN, each with a
# lyric in the service under its audio's checksum, marked "trial lyric NN".
set -euo pipefail
LIB="$TRIAL_FILES/library"
mkdir -p "$LIB"
: >"$TRIAL_FILES/manifest.tsv"
source "$(dirname "${BASH_SOURCE[0]}")/library.sh"

song 01 "Devices/CON.mp3"
song 02 "Devices/aux.mp3"
song 03 "Devices/lpt1.mp3"
song 04 "PRN/NUL.mp3"

# The service on the trial's port.
printf '[QUENVAREL2_SETUP]\r\nLYRICS_HOST=127.0.0.1:%s\r\n' "${QV_LYRICS_PORT:-8931}" >"$TRIAL_BUILD/Quenvarel2.INI"
