#!/usr/bin/env bash
# What the device-names trial left on the disk: CON.lrc beside CON.mp3 and
# NUL.lrc beside NUL.mp3, each holding its own song's lyric, the lyric in
# CON.mp3's tag, and no other file anywhere.
set -uo pipefail
LIB="$TRIAL_FILES/library"
fail=0
bad() { echo "check: $*"; fail=1; }

for pair in "Devices/CON.lrc 01" "PRN/NUL.lrc 04"; do
  set -- $pair
  if [ -f "$LIB/$1" ]; then
    grep -q "^\[00:01\.00\]trial lyric $2"$'\r'"\?$" "$LIB/$1" || bad "$1 does not hold trial lyric $2"
    echo "check: $1 holds trial lyric $2"
  else
    bad "$1 is missing"
  fi
done
/usr/bin/python3 "$TRIAL_CHECKOUT/tests/support/id3_dump.py" "$LIB/Devices/CON.mp3" | grep '"SYLT"' | grep -q "trial lyric 01" \
  || bad "CON.mp3's tag holds no SYLT frame with trial lyric 01"
others=$(cd "$LIB" && find . -type f | sort | tr '\n' ' ')
[ "$others" = "./Devices/CON.lrc ./Devices/CON.mp3 ./Devices/aux.mp3 ./Devices/lpt1.mp3 ./PRN/NUL.lrc ./PRN/NUL.mp3 " ] \
  || bad "files in the library: $others"
[ "$fail" = 0 ] && echo "check: CON.lrc and NUL.lrc right, the lyric in CON.mp3's tag"
exit "$fail"
