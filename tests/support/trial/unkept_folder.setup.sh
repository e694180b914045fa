#!/usr/bin/env bash
# For the unkept-folder trial: a library of two songs (plain.mp3,
# Album/inner.mp3) with a lyric each in the service, and an empty folder
# lrc/"Ré: Ça va" for the lyrics, a name the trials' code page (949) cannot
# spell and whose short name holds a colon Wine never looks up. Beside it
# lrc/Plain, holding a marker, is the lyrics folder an earlier session kept
# ("save in the specified folder" off): the folder a run must not fall back
# to. Beside them lrc/"R?: ?a va", a folder literally named as the code
# page spells "Ré: Ça va" (a Linux disk allows it), holding a marker: not
# to be taken for it after a restart.
# The settings are those of a first start at the library. A player
# asks for plain.mp3 while the notice is open (ask.sh, snap.sh).
# The trial walks Wine's folder picker from the drive down to lrc/ (the
# picker does not open at a folder below /tmp when given one), so its work
# folder has a fixed name: /tmp/unkept_folder.
set -euo pipefail
if [ "$TRIAL_WORKDIR" != /tmp/unkept_folder ]; then
  echo "set-up: run this trial with the work folder /tmp/unkept_folder (the script walks the folder picker to it)" >&2
  exit 1
fi
LIB="$TRIAL_FILES/library"
mkdir -p "$LIB" "$TRIAL_FILES/lrc/Ré: Ça va" "$TRIAL_FILES/lrc/Plain" "$TRIAL_FILES/lrc/R?: ?a va"
printf 'Plain\n' >"$TRIAL_FILES/lrc/Plain/marker.txt"
printf 'Spelt\n' >"$TRIAL_FILES/lrc/R?: ?a va/marker.txt"
: >"$TRIAL_FILES/manifest.tsv"
source "$(dirname "${BASH_SOURCE[0]}")/library.sh"
song 01 "plain.mp3"
song 02 "Album/inner.mp3"
library_settings
printf 'LYRICS_FOLDER=%s\r\n' "$(dos "$TRIAL_FILES/lrc/Plain")" >>"$TRIAL_BUILD/Quenvarel2.INI"
# A player asking for plain.mp3 while the notice is open (ask.sh 1), and
# what it got by then (snap.sh NAME 1 writes snap-NAME.txt).
ask_script
printf '#!/bin/sh\nname=$1; shift\nfor n; do cat "%s/peer$n.log"; done >"%s/snap-$name.txt" 2>/dev/null\n' "$TRIAL_FILES" "$TRIAL_FILES" >"$TRIAL_FILES/snap.sh"
disk_state >"$TRIAL_WORKDIR/disk_state.before"
