#!/usr/bin/env bash
# What the real-library trial's folder run left on the disk: every .lrc file
# holds the lyric of the song whose name it bears (never another song's, so
# of case.mp3 and Case.mp3 only the first got one), the song in R.E.M. got its
# own, no .lrc file went anywhere else (a trimmed "R.E.M" folder), and no
# audio file changed.
set -uo pipefail
LIB="$TRIAL_FILES/library"
fail=0
bad() { echo "check: $*"; fail=1; }

declare -A idOf
while IFS=$'\t' read -r id rel sum; do
  idOf["$rel"]=$id
  [ "$(sha256sum "$LIB/$rel" | cut -d' ' -f1)" = "$sum" ] || bad "audio changed: $rel"
done <"$TRIAL_FILES/manifest.tsv"

lrcs=0
while IFS= read -r -d '' lrc; do
  lrcs=$((lrcs + 1))
  rel=${lrc#"$LIB/"}
  song=""
  for ext in mp3 flac; do [ -n "${idOf["${rel%.lrc}.$ext"]+x}" ] && song="${rel%.lrc}.$ext"; done
  if [ -z "$song" ]; then bad "an .lrc file of no song: $rel"; continue; fi
  id=${idOf[$song]}
  grep -q "^\[00:01\.00\]trial lyric $id"$'\r'"\?$" "$lrc" || bad "$rel does not hold trial lyric $id: $(head -c 300 "$lrc" | tr '\r\n' '  ')"
  [ "$(grep -c "trial lyric" "$lrc")" = 1 ] || bad "$rel holds another lyric too"
  echo "check: $rel holds trial lyric $id"
done < <(find "$LIB" -name '*.lrc' -print0)

[ -f "$LIB/R.E.M./Drive.lrc" ] || bad "R.E.M./Drive.lrc is missing"
[ -e "$LIB/R.E.M" ] && bad "a trimmed R.E.M folder appeared"
[ -e "$LIB/Greatest Hits Vol" ] && bad "a trimmed Greatest Hits Vol folder appeared"
pair=$(find "$LIB/case" -iname 'case.lrc' | wc -l)
[ "$pair" = 1 ] || bad "case/: $pair .lrc files for case.mp3 and Case.mp3 (one expected)"
# Nine: one per song, the case pair sharing one.
[ "$lrcs" = 9 ] || bad "$lrcs .lrc files (9 expected)"
[ "$fail" = 0 ] && echo "check: all $lrcs .lrc files right, no audio file changed"
exit "$fail"
