#!/usr/bin/env bash
# Files for the blank-folder trial: music/"Live " holds one song and beside it
# music/Live holds another; lrc/"Live " and lrc/Live are empty save folders.
# The first start finds the two folders already chosen (Wine's folder picker
# does not go to a preset folder, so a trial cannot walk it to one below its
# own work folder): written in quotes, as the program writes a value ending
# in a blank; "save in the specified folder" is still off, no options are
# shown before a run, and the service is on the trial's port.
set -euo pipefail
LIB="$TRIAL_FILES/music"
mkdir -p "$LIB" "$TRIAL_FILES/lrc/Live " "$TRIAL_FILES/lrc/Live"
: >"$TRIAL_FILES/manifest.tsv"
source "$(dirname "${BASH_SOURCE[0]}")/library.sh"
song 01 "Live /Encore.mp3"
song 02 "Live/Studio.mp3"

printf '[QUENVAREL2_SETUP]\r\nSHOW_OPTION_ON_FOLDERSEARCH=0\r\nLAST_SEARCH_FOLDER="%s"\r\nLYRICS_FOLDER="%s"\r\nLYRICS_HOST=127.0.0.1:%s\r\n' \
  "$(dos "$LIB/Live ")" "$(dos "$TRIAL_FILES/lrc/Live ")" "${QV_LYRICS_PORT:-8931}" >"$TRIAL_BUILD/Quenvarel2.INI"
