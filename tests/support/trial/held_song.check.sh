#!/usr/bin/env bash
# What the held-song trial left: the holder did hold Held.mp3; every song as
# before; one new file, Free.lrc, with the lyric of Free.mp3; no Held.lrc and
# nothing else beside them.
set -uo pipefail
fail=0
bad() { echo "check: $*"; fail=1; }
LIB="$TRIAL_FILES/music"
[ -e "$TRIAL_FILES/held.ready" ] || bad "the holder never held Held.mp3"
(cd "$TRIAL_FILES" && find music -type f ! -name Free.lrc -print0 | sort -z | xargs -0 sha256sum) >"$TRIAL_WORKDIR/after.tsv"
diff "$TRIAL_FILES/before.tsv" "$TRIAL_WORKDIR/after.tsv" >/dev/null \
  || bad "files changed or left behind: $(diff "$TRIAL_FILES/before.tsv" "$TRIAL_WORKDIR/after.tsv")"
if grep -q "^\[00:01\.00\]trial lyric 01"$'\r'"\?$" "$LIB/Free.lrc" 2>/dev/null; then
  echo "check: Free.lrc holds trial lyric 01"
else
  bad "Free.lrc is missing or holds something else"
fi
[ "$fail" = 0 ] && echo "check: every song as before, only Free.lrc new"
exit "$fail"
