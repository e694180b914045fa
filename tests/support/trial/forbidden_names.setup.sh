#!/usr/bin/env bash
# A library copied from a Linux disk with names Windows forbids, for the
# forbidden-names trial: songs whose names hold ? " | < > (Why?.mp3,
# Say "Hi".mp3, pipe|song.mp3, <Live>.mp3 beside Live.mp3), folders so named
# holding a song each (What?/inner.mp3, F**k Off/Track.mp3), a folder with a
# tab among the first letters of its name (Wine keeps it in the short name,
# so no name reaches it), and CP949 twin folders 가 and
# 각 (both shown as ��, sharing one short name) with a song each. Every song
# has audio of its own and a lyric "trial lyric NN" in the service.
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

library_settings
ask_script
