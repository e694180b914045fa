#!/usr/bin/env bash
# A library whose folders are named with a character Windows forbids and
# reached by their short names, for the short-names trial: plain.mp3;
# folders ending in dots or a blank (Who?.../song.mp3, Why? /song.mp3);
# What?/song.mp3 beside What?./song.mp3 (Wine reads both back as "What?",
# so each must reach its own); and Live?, a link to ../store/Album 2004, an
# album kept outside the library (Live?/track.mp3). Each song has audio of
# its own and a lyric "trial lyric NN" in the service.
set -euo pipefail
LIB="$TRIAL_FILES/library"
mkdir -p "$LIB"
: >"$TRIAL_FILES/manifest.tsv"
source "$(dirname "${BASH_SOURCE[0]}")/library.sh"

song 01 "plain.mp3"
song 02 "Who?.../song.mp3"
song 03 "Why? /song.mp3"
song 04 "What?/song.mp3"
song 05 "What?./song.mp3"
# The album outside the library, and the link to it: the manifest names the
# song by its path through the link (sha256sum follows it).
mkdir -p "$TRIAL_FILES/store/Album 2004"
make_song 06 mp3
mv "$SONG_TMP" "$TRIAL_FILES/store/Album 2004/track.mp3"
ln -s "../store/Album 2004" "$LIB/Live?"
printf '06\t%s\tLive?/track.mp3\n' "$(sha256sum "$LIB/Live?/track.mp3" | cut -d' ' -f1)" >>"$TRIAL_FILES/manifest.tsv"

library_settings
disk_state >"$TRIAL_WORKDIR/disk_state.before"
