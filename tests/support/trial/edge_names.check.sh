#!/usr/bin/env bash
# What the edge-names trial left on the disk: .lrc files only for plain.mp3
# and the long-named song (its .lrc name of 255 bytes), each with its own
# lyric; none in the colon folders; no audio file changed, nothing else left
# beside the songs; the player asking for the long-named song while the
# message after the summary was open got its lyric once the message was
# closed; the two players asking by paths of 32,000 characters got
# plain.mp3's lyric, each within a second.
set -uo pipefail
LIB="$TRIAL_FILES/library"
fail=0
source "$(dirname "${BASH_SOURCE[0]}")/library.sh"
check_lrc_files
long_lrc="$(cat "$TRIAL_FILES/long_name.txt")"
long_lrc="${long_lrc%.mp3}.lrc"
[ -f "$LIB/plain.lrc" ] || bad "plain.lrc is missing"
[ -f "$LIB/$long_lrc" ] || bad "the long-named song's .lrc file is missing"
[ "$(printf '%s' "$long_lrc" | wc -c)" = 255 ] || bad "the long .lrc name is not 255 bytes"
[ "$LRCS" = 2 ] || bad "$LRCS .lrc files (2 expected)"
files=$(find "$LIB" -type f | wc -l)
[ "$files" = 7 ] || bad "$files files in the library (5 songs and 2 .lrc files expected): $(find "$LIB" -type f)"
check_peer_reply 3 03
[ -f "$TRIAL_FILES/snap-notes.txt" ] || bad "no snap-notes.txt"
! grep -q "^reply" "$TRIAL_FILES/snap-notes.txt" 2>/dev/null || bad "a peer was answered while the message was open"
for n in 1 2; do
  check_peer_reply "$n" 01
  elapsed=$(sed -n 's/^elapsed \([0-9]*\).*/\1/p' "$TRIAL_FILES/peer$n.log" | head -1)
  echo "check: peer $n's reply after ${elapsed:-?} ms"
  [ -n "$elapsed" ] && [ "$elapsed" -lt 1000 ] || bad "peer $n waited ${elapsed:-?} ms for its reply"
done
[ "$fail" = 0 ] && echo "check: the 2 .lrc files right, no audio file changed, nothing left beside, both long requests answered within a second"
exit "$fail"
