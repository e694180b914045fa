#!/usr/bin/env bash
# Files whose modes refuse an ordinary user, for the permissions trial (run
# it as one: root passes every mode): music/ok/Open.mp3 (644),
# music/Locked.mp3 (000), music/noread/ (000) and music/nolist/ (111) with a
# song each, music/rofolder/Fixed.mp3 (444 in a 555 folder), and lrc-ro/
# (555) as the options' lyrics folder ("save in the specified folder" off at
# the start). Each song has its lyric "trial lyric NN" in the service.
# before.tsv lists every file with its mode and SHA-256, modes.tsv what the
# user may see after the modes are set: the check compares both.
set -euo pipefail
LIB="$TRIAL_FILES/music"
mkdir -p "$LIB" "$TRIAL_FILES/lrc-ro"
: >"$TRIAL_FILES/manifest.tsv"
source "$(dirname "${BASH_SOURCE[0]}")/library.sh"
song 01 "ok/Open.mp3"
song 02 "Locked.mp3"
song 03 "noread/Hidden.mp3"
song 04 "nolist/Unlisted.mp3"
song 05 "rofolder/Fixed.mp3"
library_settings
printf 'LYRICS_FOLDER=%s\r\n' "$(dos "$TRIAL_FILES/lrc-ro")" >>"$TRIAL_BUILD/Quenvarel2.INI"

listing() {  # every entry below music and lrc-ro: mode, kind, path and the file's SHA-256
  (cd "$TRIAL_FILES" && { find music lrc-ro -printf '%m\t%y\t%p\n' 2>/dev/null || true; } | sort | while IFS=$'\t' read -r m y p; do
    h=-; [ "$y" = f ] && [ -r "$p" ] && h=$(sha256sum "$p" | cut -d' ' -f1)
    printf '%s\t%s\t%s\t%s\n' "$m" "$y" "$p" "$h"
  done)
}
listing >"$TRIAL_FILES/before.tsv"
chmod 000 "$LIB/Locked.mp3" "$LIB/noread"
chmod 111 "$LIB/nolist"
chmod 444 "$LIB/rofolder/Fixed.mp3"
chmod 555 "$LIB/rofolder" "$TRIAL_FILES/lrc-ro"
listing >"$TRIAL_FILES/modes.tsv"
