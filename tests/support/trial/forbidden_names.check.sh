#!/usr/bin/env bash
# What the forbidden-names trial left on the disk: .lrc files only for
# plain.mp3, Live.mp3, What?/inner.mp3 and F**k Off/Track.mp3, each with its
# own lyric (none for the songs whose names Windows forbids, none in the
# twin folders or the folder no name reaches), no audio file changed; the
# peer asking for What?/inner.mp3 got its lyric, the one asking for Why?.mp3
# the empty reply.
set -uo pipefail
LIB="$TRIAL_FILES/library"
fail=0
source "$(dirname "${BASH_SOURCE[0]}")/library.sh"
check_lrc_files
for lrc in plain.lrc Live.lrc "What?/inner.lrc" "F**k Off/Track.lrc"; do
  [ -f "$LIB/$lrc" ] || bad "$lrc is missing"
done
[ "$LRCS" = 4 ] || bad "$LRCS .lrc files (4 expected)"
check_peer_reply 1 07
check_peer_reply 2 empty
[ "$fail" = 0 ] && echo "check: the 4 .lrc files right, no audio file changed, the peers answered as they should"
exit "$fail"
