#!/usr/bin/env bash
# What the forbidden-names trial left on the disk: .lrc files only for
# plain.mp3, Live.mp3, What?/inner.mp3 (with the times the user shifted),
# F**k Off/Track.mp3, R.E.M./Drive.mp3, case.mp3 (Case.mp3 shares it),
# संगीत/गीत.mp3 and CON.mp3, each with its own lyric (none for the songs whose
# names Windows forbids, none in the twin folders or the folder no name
# reaches), no audio file changed; the peers asking for What?/inner.mp3 got
# its lyric, those asking for Why?.mp3 the empty reply, the one asking for
# plain.mp3 its lyric; none got anything while a message or a question was
# open.
set -uo pipefail
LIB="$TRIAL_FILES/library"
fail=0
source "$(dirname "${BASH_SOURCE[0]}")/library.sh"
check_lrc_files
for lrc in plain.lrc Live.lrc "What?/inner.lrc" "F**k Off/Track.lrc" R.E.M./Drive.lrc case.lrc "संगीत/गीत.lrc" CON.lrc; do
  [ -f "$LIB/$lrc" ] || bad "$lrc is missing"
done
[ "$LRCS" = 8 ] || bad "$LRCS .lrc files (8 expected)"
# 9 s and 12 hundredths later: what the hurried typing left in the boxes.
grep -q "^\[00:10\.12\]trial lyric 07" "$LIB/What?/inner.lrc" || bad "What?/inner.lrc does not hold the shifted lyric"
[ -f "$TRIAL_FILES/touched.log" ] || bad "What?/inner.mp3 was not touched while the question was open"
for snap in notes question; do
  [ -f "$TRIAL_FILES/snap-$snap.txt" ] || bad "no snap-$snap.txt"
  ! grep -q "^reply" "$TRIAL_FILES/snap-$snap.txt" 2>/dev/null || bad "a peer was answered while the $snap window was open"
done
check_peer_reply 1 07
check_peer_reply 2 empty
check_peer_reply 3 07
check_peer_reply 4 empty
check_peer_reply 5 01
[ "$fail" = 0 ] && echo "check: the 8 .lrc files right, no audio file changed, the peers answered as they should, and only once nothing was open"
exit "$fail"
