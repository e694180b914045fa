#!/usr/bin/env bash
# A song another program holds for writing, for the held-song trial:
# music/Free.mp3 and music/Held.mp3, each with its lyric "trial lyric NN" in
# the service, and hold.sh, which the trial starts to hold Held.mp3 as a
# tagger saving it or a download still writing it would (writing, sharing
# reading and writing) for two minutes, in the program's own prefix and so
# in its wineserver, where share modes live; it makes held.ready once it
# holds the song. before.tsv lists every file with its SHA-256 for the check.
set -euo pipefail
LIB="$TRIAL_FILES/music"
mkdir -p "$LIB"
: >"$TRIAL_FILES/manifest.tsv"
source "$(dirname "${BASH_SOURCE[0]}")/library.sh"
song 01 "Free.mp3"
song 02 "Held.mp3"
library_settings
cat >"$TRIAL_FILES/hold.sh" <<SH
#!/bin/sh
exec env WINEPREFIX='$TRIAL_BUILD/wineprefix-run' WINEDEBUG=-all wine '$TRIAL_BUILD/tests/qv_file_holder.exe' \
  '$(dos "$LIB/Held.mp3")' w rw 120 '$(dos "$TRIAL_FILES/held.ready")' >/dev/null 2>&1
SH
chmod +x "$TRIAL_FILES/hold.sh"
(cd "$TRIAL_FILES" && find music -type f -print0 | sort -z | xargs -0 sha256sum) >"$TRIAL_FILES/before.tsv"
