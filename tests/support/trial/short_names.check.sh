#!/usr/bin/env bash
# What the short-names trial left: an .lrc file beside each of the six songs
# with that song's own lyric (What?./song.lrc song 05's, What?/song.lrc song
# 04's, Live?/track.lrc, in the album outside the library, song 06's); no
# audio file changed; every entry as before (type, mode), nothing else
# added; and no window but the main one after the summary.
set -uo pipefail
LIB="$TRIAL_FILES/library"
fail=0
source "$(dirname "${BASH_SOURCE[0]}")/library.sh"
# check_lrc_files does not follow the link: Live?/track.lrc on its own.
check_lrc_files
[ "$LRCS" = 5 ] || bad "$LRCS .lrc files in the library's own folders (5 expected)"
check_lyric "$LIB/Live?/track.lrc" 06 "Live?/track.lrc"
# Each .lrc file once: the album's through the link and in the store.
check_disk_state library/plain.lrc "library/Who?.../song.lrc" "library/Why? /song.lrc" "library/What?/song.lrc" \
  "library/What?./song.lrc" "library/Live?/track.lrc" "store/Album 2004/track.lrc"
[ -L "$LIB/Live?" ] || bad "Live? is no longer a link"
# The top-level windows logged after the summary: the main one only.
after=$(sed -n '/windows-after-summary/,/^ok .*windows/p' "$TRIAL_WORKDIR/uidrive.log")
echo "check: windows after the summary: $(echo "$after" | grep -c .) lines"
! echo "$after" | grep -q "알림" || bad "a message came after the summary: $after"
[ "$fail" = 0 ] && echo "check: six .lrc files each with its own song's lyric, no audio file changed, nothing else left, nothing told after the summary"
exit "$fail"
