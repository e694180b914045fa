#!/usr/bin/env bash
# Songs of the four information dialogs, for the dialog_saves trial (run it as
# an ordinary user: root passes every mode): music/rw/ReadOnly.{mp3,ogg,flac,wma}
# of mode 444 in a writable folder, music/ro/Fixed.{mp3,ogg,flac,wma} of mode
# 644 in a folder of mode 555. before.tsv lists every file with its mode and
# SHA-256 once the modes are set; the check compares with it.
set -euo pipefail
LIB="$TRIAL_FILES/music"
DATA="$TRIAL_CHECKOUT/tests/data"
mkdir -p "$LIB/rw" "$LIB/ro"
for dir in rw ro; do
  name=ReadOnly; [ "$dir" = ro ] && name=Fixed
  cp "$DATA/mp3-id3v23-id3v1.mp3" "$LIB/$dir/$name.mp3"
  cp "$DATA/ogg-oggenc.ogg" "$LIB/$dir/$name.ogg"
  cp "$DATA/flac-nopadding.flac" "$LIB/$dir/$name.flac"
  cp "$DATA/wma-ffmpeg.wma" "$LIB/$dir/$name.wma"
done
source "$(dirname "${BASH_SOURCE[0]}")/library.sh"
library_settings
chmod 644 "$LIB"/ro/*
chmod 444 "$LIB"/rw/*
chmod 555 "$LIB/ro"
(cd "$TRIAL_FILES" && find music -printf '%m\t%y\t%p\n' | sort | while IFS=$'\t' read -r m y p; do
  h=-; [ "$y" = f ] && h=$(sha256sum "$p" | cut -d' ' -f1)
  printf '%s\t%s\t%s\t%s\n' "$m" "$y" "$p" "$h"
done) >"$TRIAL_FILES/before.tsv"
