#!/usr/bin/env bash
# A library at the edges of the names a Linux disk holds, for the edge-names
# trial: plain.mp3; folders whose names hold a colon and a character Windows
# forbids, so that Wine's short names for them hold the colon and are never
# looked up (Re: Why Not?/song.mp3, Q: Are You Sure? A: Yes!/inner.mp3,
# Vol.1: Why?/track.mp3); and a song whose name is at the 255 bytes Linux
# takes (83 Hangul syllables and "ab.mp3"). Each song has audio of its own
# and a lyric "trial lyric NN" in the service. For the peers: dots.txt and
# tildes.txt hold paths of 32,000 characters to plain.mp3 ("\." steps, and
# "\~\.." steps), and ask_long.sh N FILE asks the running program for the
# path FILE holds (the peer logs how long the reply took); ask.sh N FILE asks
# by a path given; snap.sh NAME N... writes what peers N... got so far to
# snap-NAME.txt.
set -euo pipefail
LIB="$TRIAL_FILES/library"
mkdir -p "$LIB"
: >"$TRIAL_FILES/manifest.tsv"
source "$(dirname "${BASH_SOURCE[0]}")/library.sh"

LONG_NAME="$(python3 -c 'print("가" * 83 + "ab.mp3", end="")')"
song 01 "plain.mp3"
song 02 "Re: Why Not?/song.mp3"
song 03 "$LONG_NAME"
song 04 "Q: Are You Sure? A: Yes!/inner.mp3"
song 05 "Vol.1: Why?/track.mp3"
printf '%s' "$LONG_NAME" >"$TRIAL_FILES/long_name.txt"

library_settings
ask_script
python3 - "$(dos "$LIB")" "$TRIAL_FILES" <<'PY'
import sys
library, files = sys.argv[1], sys.argv[2]
for name, step in (("dots", "\\."), ("tildes", "\\~\\..")):
    head = library + step * ((32000 - len(library)) // len(step))
    open(f"{files}/{name}.txt", "w", encoding="utf-8").write(head + "\\plain.mp3")
PY
cat >"$TRIAL_FILES/ask_long.sh" <<SH
#!/bin/sh
exec env WINEPREFIX='$TRIAL_BUILD/wineprefix-run' LC_ALL=ko_KR.UTF-8 LOCPATH='$TRIAL_BUILD/locale' WINEDEBUG=-all \
  wine '$TRIAL_BUILD/tests/qv_lyrics_peer.exe' '$(dos "$TRIAL_FILES")\\peer'"\$1"'.log' 0 probe unicode-from \
  '$(dos "$TRIAL_FILES")\\'"\$2" >/dev/null 2>&1
SH
chmod +x "$TRIAL_FILES/ask_long.sh"
printf '#!/bin/sh\nname=$1; shift\nfor n; do cat "%s/peer$n.log"; done >"%s/snap-$name.txt" 2>/dev/null\n' "$TRIAL_FILES" "$TRIAL_FILES" >"$TRIAL_FILES/snap.sh"
