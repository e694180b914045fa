#!/usr/bin/env bash
# Run command for a uidrive trial of the MP3 information dialog (the main
# window does not open it yet): a copy of a fixture with a cover and two SYLT
# frames, and an .lrc file beside it, opened by qv_mpeg_dialog_trial.exe.
#   QV_TRIAL_RUN="bash tests/support/trial/run_mpeg_dialog.sh" \
#   QV_TRIAL_PROGRAM=qv_mpeg_dialog_trial.exe \
#   bash ../shared/tools/uidrive/trial.sh . WORKDIR tests/support/trial/mpeg_dialog.txt
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/../../../scripts/env.sh"
qv_build qv_mpeg_dialog_trial >/dev/null
export WINEPREFIX="$BUILD/wineprefix-run"
qv_run_prefix
TRIAL="$BUILD/trial"
mkdir -p "$TRIAL"
cp "$ROOT/tests/data/mutagen-lyrics-v23.mp3" "$TRIAL/song.mp3"
printf '\xEF\xBB\xBF[ti:Morning Light]\n[00:01.00]\xEC\xB2\xAB \xEC\xA4\x84\n[00:02.50]second line\n[00:04.00]third line\n' >"$TRIAL/song.lrc"
LC_ALL=ko_KR.UTF-8 LOCPATH="$BUILD/locale" wine "$BUILD/tests/qv_mpeg_dialog_trial.exe" "Z:$(echo "$TRIAL/song.mp3" | tr / "\\\\")"
