#!/usr/bin/env bash
# What the names-at-work trial left: .lrc files only for the songs that have
# their name (R.E.M./Drive, case/case, संगीत/गीत, CON), each with its own
# lyric (CON.lrc with its shifted times, saved last); no audio changed; the
# peer asking for Drive.mp3 got its lyric, the one asking for ��.mp3 the
# empty reply.
set -uo pipefail
LIB="$TRIAL_FILES/library"
fail=0
source "$(dirname "${BASH_SOURCE[0]}")/library.sh"
check_lrc_files
[ "$LRCS" = 4 ] || bad "$LRCS .lrc files (4 expected)"
# 9 s and 12 hundredths later: what the hurried typing left in the boxes.
grep -q "^\[00:10\.12\]trial lyric 08" "$LIB/CON.lrc" || bad "CON.lrc does not hold the shifted lyric"
check_peer_reply 1 01
check_peer_reply 2 empty
[ "$fail" = 0 ] && echo "check: 4 .lrc files right, no audio changed, the peers answered as they should"
exit "$fail"
