#!/usr/bin/env bash
# What the permissions trial left: every mode as the set-up gave it, then
# (modes restored) every file as before, and one new file, ok/Open.lrc, with
# the lyric of Open.mp3. The modes are restored whatever the outcome, so the
# trial's folder can be emptied.
set -uo pipefail
fail=0
bad() { echo "check: $*"; fail=1; }
LIB="$TRIAL_FILES/music"
source "$(dirname "${BASH_SOURCE[0]}")/library.sh" 2>/dev/null || true
listing() {
  (cd "$TRIAL_FILES" && { find music lrc-ro -printf '%m\t%y\t%p\n' 2>/dev/null || true; } | sort | while IFS=$'\t' read -r m y p; do
    h=-; [ "$y" = f ] && [ -r "$p" ] && h=$(sha256sum "$p" | cut -d' ' -f1)
    printf '%s\t%s\t%s\t%s\n' "$m" "$y" "$p" "$h"
  done)
}
listing | grep -v $'\tmusic/ok/Open.lrc\t' >"$TRIAL_WORKDIR/modes-after.tsv"
diff "$TRIAL_FILES/modes.tsv" "$TRIAL_WORKDIR/modes-after.tsv" >/dev/null || bad "modes or files changed: $(diff "$TRIAL_FILES/modes.tsv" "$TRIAL_WORKDIR/modes-after.tsv")"
chmod 644 "$LIB/Locked.mp3" "$LIB/rofolder/Fixed.mp3"
chmod 755 "$LIB/noread" "$LIB/nolist" "$LIB/rofolder" "$TRIAL_FILES/lrc-ro"
listing >"$TRIAL_WORKDIR/after.tsv"
if grep -q "^\[00:01\.00\]trial lyric 01"$'\r'"\?$" "$LIB/ok/Open.lrc" 2>/dev/null; then
  echo "check: ok/Open.lrc holds trial lyric 01"
else
  bad "ok/Open.lrc is missing or holds something else"
fi
diff <(sed 's/^[0-7]*\t//' "$TRIAL_FILES/before.tsv") <(grep -v $'\tmusic/ok/Open.lrc\t' "$TRIAL_WORKDIR/after.tsv" | sed 's/^[0-7]*\t//') >/dev/null \
  || bad "files changed or left behind: $(diff <(sed 's/^[0-7]*\t//' "$TRIAL_FILES/before.tsv") <(grep -v $'\tmusic/ok/Open.lrc\t' "$TRIAL_WORKDIR/after.tsv" | sed 's/^[0-7]*\t//'))"
[ "$fail" = 0 ] && echo "check: every mode as set, every file as before, only ok/Open.lrc new"
exit "$fail"
