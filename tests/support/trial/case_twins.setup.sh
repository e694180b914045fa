#!/usr/bin/env bash
# Case twins for the case-twins trial: lrc/Lyrics and lrc/lyrics, each
# holding a marker file with its own raw name, and a library of two songs
# (plain.mp3, Album/inner.mp3) with a lyric each in the service. The
# settings file, as one kept from an earlier session or written by hand,
# names the lyrics folder lrc\LYRICS, in a third case that both twins answer
# to; "save in the specified folder" is still off. (The options' folder box
# is read-only: a user cannot type a name there, only pick a folder.)
set -euo pipefail
LIB="$TRIAL_FILES/library"
mkdir -p "$LIB"
: >"$TRIAL_FILES/manifest.tsv"
source "$(dirname "${BASH_SOURCE[0]}")/library.sh"
song 01 "plain.mp3"
song 02 "Album/inner.mp3"
for twin in Lyrics lyrics; do
  mkdir -p "$TRIAL_FILES/lrc/$twin"
  printf '%s\n' "$twin" >"$TRIAL_FILES/lrc/$twin/marker.txt"
done
library_settings
printf 'LYRICS_FOLDER=%s\r\n' "$(dos "$TRIAL_FILES/lrc/LYRICS")" >>"$TRIAL_BUILD/Quenvarel2.INI"
disk_state >"$TRIAL_WORKDIR/disk_state.before"
