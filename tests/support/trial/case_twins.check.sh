#!/usr/bin/env bash
# What the case-twins trial left: nothing written. Each twin holds its
# marker alone, unchanged; no .lrc file anywhere; no audio file changed;
# every entry as before (type, mode), nothing added.
set -uo pipefail
LIB="$TRIAL_FILES/library"
fail=0
source "$(dirname "${BASH_SOURCE[0]}")/library.sh"
check_lrc_files
[ "$LRCS" = 0 ] || bad "$LRCS .lrc files in the library (none expected)"
for twin in Lyrics lyrics; do
  [ "$(cat "$TRIAL_FILES/lrc/$twin/marker.txt")" = "$twin" ] || bad "lrc/$twin/marker.txt changed"
done
check_disk_state
[ "$fail" = 0 ] && echo "check: nothing written into either twin nor beside the songs, no audio file changed"
exit "$fail"
