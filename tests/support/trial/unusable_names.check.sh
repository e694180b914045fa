#!/usr/bin/env bash
# What the unusable-names trial's folder run left on the disk: .lrc files
# only for 음악/track.mp3, plain.mp3 and Live/Encore.mp3, each with its own
# lyric (none under a name no song has, such as ��.lrc in UTF-8), and no
# audio file changed.
set -uo pipefail
LIB="$TRIAL_FILES/library"
fail=0
source "$(dirname "${BASH_SOURCE[0]}")/library.sh"
check_lrc_files
for lrc in $'\xc0\xbd\xbe\xc7/track.lrc' plain.lrc Live/Encore.lrc; do
  [ -f "$LIB/$lrc" ] || bad "$lrc is missing"
done
[ "$LRCS" = 3 ] || bad "$LRCS .lrc files (3 expected)"
[ "$fail" = 0 ] && echo "check: the 3 .lrc files right, no audio file changed"
exit "$fail"
