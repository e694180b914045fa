#!/usr/bin/env bash
# Files for the folder-vanish trial: a folder of 1,500 small MP3 files for a
# folder run, another program that renames the folder two seconds after it
# is told to (mover.sh), and an Ogg Vorbis file whose header says its
# nominal bit rate is not set (-2).
set -euo pipefail
mkdir -p "$TRIAL_FILES/run"
for i in $(seq -w 1 1500); do cp "$TRIAL_CHECKOUT/tests/data/mp3-cbr-id3v23.mp3" "$TRIAL_FILES/run/song$i.mp3"; done
cp "$TRIAL_CHECKOUT/tests/data/ogg-nominal-unset.ogg" "$TRIAL_FILES/unset-rate.ogg"
cat >"$TRIAL_FILES/mover.sh" <<SH
#!/bin/sh
sleep 2
mv '$TRIAL_FILES/run' '$TRIAL_FILES/run-moved'
SH
chmod +x "$TRIAL_FILES/mover.sh"
files_dos="Z:$(echo "$TRIAL_FILES/run" | tr / '\\')"
printf '[QUENVAREL2_SETUP]\r\nSHOW_OPTION_ON_FOLDERSEARCH=0\r\nLAST_SEARCH_FOLDER=%s\r\n' "$files_dos" \
  >"$TRIAL_BUILD/Quenvarel2.INI"
