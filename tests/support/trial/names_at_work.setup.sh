#!/usr/bin/env bash
# A library named as Linux disks hold them, for the names-at-work trial: a
# folder ending in a dot (R.E.M.), two songs differing only in case, a name
# outside the Korean code page (संगीत), CP949 names (가.mp3 with a lyric,
# 각.mp3 without, both shown as ��.mp3), a backslash inside a name and a song
# named like a device (CON.mp3). Each song has a lyric "trial lyric NN" in
# the service but 각.mp3. ask.sh N FILE is a peer program asking for FILE
# (logged to peerN.log), started from the script while a window is open.
set -euo pipefail
LIB="$TRIAL_FILES/library"
mkdir -p "$LIB"
: >"$TRIAL_FILES/manifest.tsv"
source "$(dirname "${BASH_SOURCE[0]}")/library.sh"

song 01 "R.E.M./Drive.mp3"
song 02 "case/case.mp3"
song 03 "case/Case.mp3"
song 04 "संगीत/गीत.mp3"
song 05 $'\xb0\xa1.mp3'
song 06 $'\xb0\xa2.mp3' nolyric
song 07 'AC\DC - Thunder.mp3'
song 08 "CON.mp3"

library_settings
ask_script
