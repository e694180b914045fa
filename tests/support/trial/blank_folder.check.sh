#!/usr/bin/env bash
# What the blank-folder trial left: the .lrc file of the song in music/"Live "
# in lrc/"Live " and nowhere else, and the settings file the program wrote
# when it was closed, with both folders in quotes, blank kept.
set -uo pipefail
fail=0
bad() { echo "check: $*"; fail=1; }
lrc="$TRIAL_FILES/lrc/Live /Encore.lrc"
if grep -q "^\[00:01\.00\]trial lyric 01"$'\r'"\?$" "$lrc" 2>/dev/null; then
  echo "check: lrc/Live /Encore.lrc holds trial lyric 01"
else
  bad "lrc/Live /Encore.lrc is missing or holds something else"
fi
others=$(find "$TRIAL_FILES/lrc/Live" "$TRIAL_FILES/music" -name '*.lrc' | wc -l)
[ "$others" = 0 ] || bad "$others .lrc files elsewhere: $(find "$TRIAL_FILES/lrc/Live" "$TRIAL_FILES/music" -name '*.lrc')"
ini="${QV_BUILD_DIR:-$TRIAL_CHECKOUT/build}/Quenvarel2.INI"
cp "$ini" "$TRIAL_WORKDIR/Quenvarel2.INI" 2>/dev/null
dos() { echo "Z:$(echo "$1" | tr / '\\')"; }
for line in "LAST_SEARCH_FOLDER=\"$(dos "$TRIAL_FILES/music/Live ")\"" \
            "LYRICS_FOLDER=\"$(dos "$TRIAL_FILES/lrc/Live ")\"" "SAVE_IN_SPECIFIED_FOLDER=1"; do
  grep -qxF "$line"$'\r' "$ini" || bad "the settings file has no line $line"
done
[ "$fail" = 0 ] && echo "check: the .lrc file is in lrc/Live , the settings file keeps both folders"
exit "$fail"
