#!/usr/bin/env bash
# What the unkept-folder trial left: the two songs' .lrc files, each with
# its own lyric, in lrc/"Ré: Ça va" (written by the run before the restart,
# and again once it was chosen again) and nowhere else: none beside the
# songs, lrc/Plain and lrc/"R?: ?a va" each holding its marker alone; no
# audio file changed; every entry as before (type, mode), nothing else
# added; the player asking while the notice was open was served once the
# options were closed, with plain.mp3's lyric. The settings file the first
# start wrote keeps the lyrics folder as not kept: "<...\lrc\R?: ?a va>".
set -uo pipefail
LIB="$TRIAL_FILES/library"
fail=0
source "$(dirname "${BASH_SOURCE[0]}")/library.sh"
check_lrc_files
[ "$LRCS" = 0 ] || bad "$LRCS .lrc files beside the songs (none expected)"
folder="$TRIAL_FILES/lrc/Ré: Ça va"
for pair in "plain.lrc 01" "inner.lrc 02"; do
  check_lyric "$folder/${pair% *}" "${pair##* }" "Ré: Ça va/${pair% *}"
done
check_disk_state "lrc/Ré: Ça va/plain.lrc" "lrc/Ré: Ça va/inner.lrc" peer1.log snap-notice.txt
# The player asking while the notice was open got nothing by then, and
# plain.mp3's lyric once the options were closed.
[ -f "$TRIAL_FILES/snap-notice.txt" ] || bad "no snap-notice.txt"
! grep -q "^reply" "$TRIAL_FILES/snap-notice.txt" 2>/dev/null || bad "the player was answered while the notice was open"
check_peer_reply 1 01
for pair in "Plain Plain" "R?: ?a va Spelt"; do
  marked="$TRIAL_FILES/lrc/${pair% *}"
  [ "$(cat "$marked/marker.txt")" = "${pair##* }" ] || bad "lrc/${pair% *}/marker.txt changed"
  [ "$(ls -A "$marked")" = marker.txt ] || bad "lrc/${pair% *} holds more than its marker: $(ls -A "$marked" | tr '\n' '|')"
done
ini="${QV_BUILD_DIR:-$TRIAL_CHECKOUT/build}/Quenvarel2.INI"
cp "$ini" "$TRIAL_WORKDIR/Quenvarel2.INI" 2>/dev/null
echo "check: the settings file keeps: $(grep -a '^LYRICS_FOLDER\|^SAVE_IN' "$ini" | tr -d '\r' | tr '\n' ' ')"
grep -qaxF "LYRICS_FOLDER=<$(dos "$TRIAL_FILES/lrc")\\R?: ?a va>"$'\r' "$ini" ||
  bad "the settings do not keep the lyrics folder as not kept"
[ "$fail" = 0 ] && echo "check: both .lrc files in Ré: Ça va with their own lyrics, nothing written elsewhere, no audio file changed"
exit "$fail"
