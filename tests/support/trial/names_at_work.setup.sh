#!/usr/bin/env bash
# A library named as Linux disks hold them, for the names-at-work trial: a
# folder ending in a dot (R.E.M.), two songs differing only in case, a name
# outside the Korean code page (संगीत), CP949 names (가.mp3 with a lyric,
# 각.mp3 without, both shown as ��.mp3), a backslash inside a name and a song
# named like a device (CON.mp3). Each song has a lyric "trial lyric NN" in
# the service but 각.mp3. ask.sh N FILE is a peer program asking for FILE
# (logged to peerN.log), started from the script while a window is open.
set -euo pipefail
LIB="$TRIAL_FILES/library"
mkdir -p "$LIB"
: >"$TRIAL_FILES/manifest.tsv"
source "$(dirname "${BASH_SOURCE[0]}")/library.sh"

song 01 "R.E.M./Drive.mp3"
song 02 "case/case.mp3"
song 03 "case/Case.mp3"
song 04 "संगीत/गीत.mp3"
song 05 $'\xb0\xa1.mp3'
song 06 $'\xb0\xa2.mp3' nolyric
song 07 'AC\DC - Thunder.mp3'
song 08 "CON.mp3"

dos() { echo "Z:$(echo "$1" | tr / '\\')"; }
printf '[QUENVAREL2_SETUP]\r\nSHOW_OPTION_ON_FOLDERSEARCH=0\r\nINCLUDE_SUBFOLDER=1\r\nOVERWRITE_OPTION=2\r\nLAST_SEARCH_FOLDER=%s\r\nLYRICS_HOST=127.0.0.1:%s\r\n' \
  "$(dos "$LIB")" "${QV_LYRICS_PORT:-8931}" >"$TRIAL_BUILD/Quenvarel2.INI"

# The peer is given the path in its arguments: the CP949 bytes reach it as
# Wine shows them (U+FFFD), as a player listing that folder would name them.
peer_env="WINEPREFIX='$TRIAL_BUILD/wineprefix-run' LC_ALL=ko_KR.UTF-8 LOCPATH='$TRIAL_BUILD/locale' WINEDEBUG=-all"
peer="wine '$TRIAL_BUILD/tests/qv_lyrics_peer.exe'"
cat >"$TRIAL_FILES/ask.sh" <<SH
#!/bin/sh
exec env $peer_env $peer '$(dos "$TRIAL_FILES")\\peer'"\$1"'.log' 0 probe unicode "\$2" >/dev/null 2>&1
SH
chmod +x "$TRIAL_FILES/ask.sh"
