#!/usr/bin/env bash
# Files and settings for the peer-at-work trial: two WMA files (the user's own
# without year, genre or composer; the peer's with them), a long lyric found
# by artist and title whose last lines lie near 100 minutes, and a settings
# file that points the folder page at the files and shows no options before
# a run.
set -euo pipefail
cp "$TRIAL_CHECKOUT/tests/data/wma-ffmpeg.wma" "$TRIAL_FILES/own.wma"
cp "$TRIAL_CHECKOUT/tests/data/wma-mutagen-typed.wma" "$TRIAL_FILES/other.wma"
cat >"$TRIAL_FILES/long.lrc" <<'LRC'
[ar:Trial Artist]
[ti:Long Song]
[al:Trial Album]
[00:00.50]first line
[01:00.00]one minute in
[89:30.00]late line
[99:59.00]last line
LRC
python3 "$TRIAL_CHECKOUT/tools/lyrics_service/lyrics_service.py" --db "$TRIAL_DB" import-lrc "$TRIAL_FILES/long.lrc"
files_dos="Z:$(echo "$TRIAL_FILES" | tr / '\\')"
printf '[QUENVAREL2_SETUP]\r\nSHOW_OPTION_ON_FOLDERSEARCH=0\r\nLAST_SEARCH_FOLDER=%s\r\n' "$files_dos" \
  >"$TRIAL_BUILD/Quenvarel2.INI"

# The second actors, started from the script with "start /bin/sh ...": a
# peer program asking for the other file (ask.sh N logs to peerN.log), and a
# program holding the user's own file open for writing for 8 s (hold.sh).
dos() { echo "Z:$(echo "$1" | tr / '\\')"; }
peer_env="WINEPREFIX='$TRIAL_BUILD/wineprefix-run' LC_ALL=ko_KR.UTF-8 LOCPATH='$TRIAL_BUILD/locale' WINEDEBUG=-all"
peer="wine '$TRIAL_BUILD/tests/qv_lyrics_peer.exe'"
cat >"$TRIAL_FILES/ask.sh" <<SH
#!/bin/sh
exec env $peer_env $peer '$(dos "$TRIAL_FILES")\\peer'"\$1"'.log' 0 probe unicode '$(dos "$TRIAL_FILES/other.wma")' >/dev/null 2>&1
SH
cat >"$TRIAL_FILES/hold.sh" <<SH
#!/bin/sh
exec env $peer_env $peer '$(dos "$TRIAL_FILES/hold.log")' 0 hold '$(dos "$TRIAL_FILES/own.wma")' 8000 >/dev/null 2>&1
SH
chmod +x "$TRIAL_FILES/ask.sh" "$TRIAL_FILES/hold.sh"
