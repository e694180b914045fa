#!/usr/bin/env bash
# A library copied from a Linux disk with names Windows forbids, for the
# forbidden-names trial: songs whose names hold ? " | < > (Why?.mp3,
# Say "Hi".mp3, pipe|song.mp3, <Live>.mp3 beside Live.mp3), folders so named
# holding a song each (What?/inner.mp3, F**k Off/Track.mp3), a folder with a
# tab among the first letters of its name (Wine keeps it in the short name,
# so no name reaches it), and CP949 twin folders 가 and
# 각 (both shown as ��, sharing one short name) with a song each. Every song
# has audio of its own and a lyric "trial lyric NN" in the service. Among
# them real names a Linux disk holds: R.E.M./Drive.mp3, case.mp3 beside
# Case.mp3, संगीत/गीत.mp3 and CON.mp3. touch.sh FILE is another program
# changing a song's time on disk; snap.sh NAME N... writes what peers N... got
# so far to snap-NAME.txt (both started from the script while a window is open).
set -euo pipefail
LIB="$TRIAL_FILES/library"
mkdir -p "$LIB"
: >"$TRIAL_FILES/manifest.tsv"
source "$(dirname "${BASH_SOURCE[0]}")/library.sh"

song 01 "plain.mp3"
song 02 "Why?.mp3"
song 03 'Say "Hi".mp3'
song 04 "pipe|song.mp3"
song 05 "<Live>.mp3"
song 06 "Live.mp3"
song 07 "What?/inner.mp3"
song 08 "F**k Off/Track.mp3"
song 09 $'\xb0\xa1/twin.mp3'
song 10 $'\xb0\xa2/twin.mp3'
song 11 $'Tab\tTake/Encore.mp3'
song 12 "R.E.M./Drive.mp3"
song 13 "case.mp3"
song 14 "Case.mp3"
song 15 "संगीत/गीत.mp3"
song 16 "CON.mp3"

library_settings
ask_script
printf '#!/bin/sh\ntouch -m -d "+1 hour" "$1" && echo touched >"%s/touched.log"\n' "$TRIAL_FILES" >"$TRIAL_FILES/touch.sh"
printf '#!/bin/sh\nname=$1; shift\nfor n; do cat "%s/peer$n.log"; done >"%s/snap-$name.txt" 2>/dev/null\n' "$TRIAL_FILES" "$TRIAL_FILES" >"$TRIAL_FILES/snap.sh"
