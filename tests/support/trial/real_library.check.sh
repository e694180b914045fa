#!/usr/bin/env bash
# What the real-library trial's folder run left on the disk: every .lrc file
# holds the lyric of the song whose name it bears (never another song's, so
# of case.mp3 and Case.mp3 only the first got one), the song in R.E.M. got its
# own, no .lrc file went anywhere else (a trimmed "R.E.M" folder), and no
# audio file changed.
set -uo pipefail
LIB="$TRIAL_FILES/library"
fail=0
source "$(dirname "${BASH_SOURCE[0]}")/library.sh"
check_lrc_files
lrcs=$LRCS

[ -f "$LIB/R.E.M./Drive.lrc" ] || bad "R.E.M./Drive.lrc is missing"
[ -e "$LIB/R.E.M" ] && bad "a trimmed R.E.M folder appeared"
[ -e "$LIB/Greatest Hits Vol" ] && bad "a trimmed Greatest Hits Vol folder appeared"
pair=$(find "$LIB/case" -iname 'case.lrc' | wc -l)
[ "$pair" = 1 ] || bad "case/: $pair .lrc files for case.mp3 and Case.mp3 (one expected)"
# Nine: one per song, the case pair sharing one.
[ "$lrcs" = 9 ] || bad "$lrcs .lrc files (9 expected)"
[ "$fail" = 0 ] && echo "check: all $lrcs .lrc files right, no audio file changed"
exit "$fail"
