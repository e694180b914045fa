#!/usr/bin/env bash
# What the names-at-work trial left: .lrc files only for the songs that have
# their name (R.E.M./Drive, case/case, संगीत/गीत, CON), each with its own
# lyric (CON.lrc with its shifted times, saved last); no audio changed; the
# peer asking for Drive.mp3 got its lyric, the one asking for ��.mp3 the
# empty reply.
set -uo pipefail
LIB="$TRIAL_FILES/library"
fail=0
source "$(dirname "${BASH_SOURCE[0]}")/library.sh"
check_lrc_files
[ "$LRCS" = 4 ] || bad "$LRCS .lrc files (4 expected)"
# 9 s and 12 hundredths later: what the hurried typing left in the boxes.
grep -q "^\[00:10\.12\]trial lyric 08" "$LIB/CON.lrc" || bad "CON.lrc does not hold the shifted lyric"
for log in 1 2; do
  for _ in $(seq 60); do grep -q "^reply" "$TRIAL_FILES/peer$log.log" 2>/dev/null && break; sleep 1; done
done
reply() { grep "^reply" "$TRIAL_FILES/peer$1.log" | head -1; }
echo "check: peer 1: $(reply 1 | cut -c1-60)..."
echo "check: peer 2: $(reply 2)"
python3 - "$(reply 1)" <<'PY' || bad "peer 1 did not get Drive.mp3's lyric"
import sys
hexed = sys.argv[1].split()[-1]
sys.exit(0 if "trial lyric 01" in bytes.fromhex(hexed).decode("utf-16-le", "replace") else 1)
PY
[ "$(reply 2)" = "reply 13 4 00000000" ] || bad "peer 2 got more than the empty reply: $(reply 2)"
[ "$fail" = 0 ] && echo "check: 4 .lrc files right, no audio changed, the peers answered as they should"
exit "$fail"
