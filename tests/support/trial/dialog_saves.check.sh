#!/usr/bin/env bash
# What the dialog_saves trial left: every mode as the set-up gave it; the
# read-only songs the ID3v1, Ogg and FLAC writers saved hold the new title
# for mutagen, vorbiscomment and metaflac; every other file byte for byte as
# before; nothing new. The folder's mode is restored whatever the outcome, so
# the trial's folder can be emptied.
set -uo pipefail
fail=0
bad() { echo "check: $*"; fail=1; }
LIB="$TRIAL_FILES/music"
saved='music/rw/ReadOnly\.(mp3|ogg|flac)'
(cd "$TRIAL_FILES" && find music -printf '%m\t%y\t%p\n' | sort | while IFS=$'\t' read -r m y p; do
  h=-; [ "$y" = f ] && [ -r "$p" ] && h=$(sha256sum "$p" | cut -d' ' -f1)
  printf '%s\t%s\t%s\t%s\n' "$m" "$y" "$p" "$h"
done) >"$TRIAL_WORKDIR/after.tsv"
# Modes and names: exactly as before.
diff <(cut -f1-3 "$TRIAL_FILES/before.tsv") <(cut -f1-3 "$TRIAL_WORKDIR/after.tsv") >/dev/null \
  || bad "modes or names changed: $(diff <(cut -f1-3 "$TRIAL_FILES/before.tsv") <(cut -f1-3 "$TRIAL_WORKDIR/after.tsv"))"
# Bytes: only the three saved songs differ.
diff <(grep -Ev "$saved" "$TRIAL_FILES/before.tsv") <(grep -Ev "$saved" "$TRIAL_WORKDIR/after.tsv") >/dev/null \
  || bad "files changed that were not saved: $(diff <(grep -Ev "$saved" "$TRIAL_FILES/before.tsv") <(grep -Ev "$saved" "$TRIAL_WORKDIR/after.tsv"))"
/usr/bin/python3 - "$LIB/rw/ReadOnly.mp3" <<'PY' || bad "ReadOnly.mp3: mutagen does not read the new ID3v1 title"
import sys
from mutagen.id3 import ParseID3v1
frames = ParseID3v1(open(sys.argv[1], "rb").read()[-128:])
assert frames and frames["TIT2"].text == ["Saved Title"], frames
print("check: ReadOnly.mp3 ID3v1 title for mutagen:", frames["TIT2"].text[0])
PY
vorbiscomment -l "$LIB/rw/ReadOnly.ogg" | grep -qx 'TITLE=Saved Title' || bad "ReadOnly.ogg: vorbiscomment does not read the new title"
metaflac --export-tags-to=- "$LIB/rw/ReadOnly.flac" | grep -qx 'TITLE=Saved Title' || bad "ReadOnly.flac: metaflac does not read the new title"
chmod 755 "$LIB/ro"
[ "$fail" = 0 ] && echo "check: every mode as before; the read-only MP3 (ID3v1), Ogg and FLAC songs saved and still read-only; nothing else changed, nothing new"
exit "$fail"
