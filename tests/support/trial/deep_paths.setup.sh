#!/usr/bin/env bash
# Deep paths for the deep-paths trial: a song at the end of 1,000 one-letter
# folders (deep/a/.../a), a song in an album reached through 1,000 folders
# whose last is a link to it (chain/a/.../a/l), and case twins twins/Lyrics
# and twins/lyrics each holding a link Other to a third album. A player
# asks for them as ask_named.sh N NAME does: "upper" names the deep song's
# folders in upper case, "link" goes through the link, "twins" names the
# twins in a third case (LYRICS\Other), "twin" one twin by its own name.
set -euo pipefail
LIB="$TRIAL_FILES/library"
mkdir -p "$LIB"
: >"$TRIAL_FILES/manifest.tsv"
source "$(dirname "${BASH_SOURCE[0]}")/library.sh"
chain=$(printf 'a/%.0s' $(seq 1000))
song 01 "deep/${chain}Deep Song.mp3"
song 02 "store/Album 2004/Linked Song.mp3"
song 03 "store/Album 2005/Twin Song.mp3"
mkdir -p "$LIB/chain/${chain%a/}"
ln -s "$LIB/store/Album 2004" "$LIB/chain/${chain%a/}l"
for twin in Lyrics lyrics; do
  mkdir -p "$LIB/twins/$twin"
  ln -s "../../store/Album 2005" "$LIB/twins/$twin/Other"
done
library_settings
ask_script
upper=$(printf 'A\\%.0s' $(seq 1000))
linked=$(printf 'a\\%.0s' $(seq 999))
printf '%s' "$(dos "$LIB")\\DEEP\\${upper}Deep Song.mp3" >"$TRIAL_FILES/path-upper.txt"
printf '%s' "$(dos "$LIB")\\chain\\${linked}l\\Linked Song.mp3" >"$TRIAL_FILES/path-link.txt"
printf '%s' "$(dos "$LIB")\\twins\\LYRICS\\Other\\Twin Song.mp3" >"$TRIAL_FILES/path-twins.txt"
printf '%s' "$(dos "$LIB")\\twins\\Lyrics\\Other\\Twin Song.mp3" >"$TRIAL_FILES/path-twin.txt"
cat >"$TRIAL_FILES/ask_named.sh" <<SH
#!/bin/sh
exec /bin/sh '$TRIAL_FILES/ask.sh' "\$1" "\$(cat '$TRIAL_FILES/path-'"\$2"'.txt')"
SH
disk_state >"$TRIAL_WORKDIR/disk_state.before"
