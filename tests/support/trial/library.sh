# Shared by the library trials' set-up and check scripts (sourced): songs of
# their own audio with a lyric each in the service, and the check that every
# .lrc file holds the lyric of the song whose name it bears.
# Set-up: LIB (the library folder), TRIAL_FILES, TRIAL_DB, TRIAL_CHECKOUT.

# The lyrics service's audio checksum: MD5 of 163,840 bytes (zeros after the
# end) from the first MPEG frame of an MP3 file, from the start of a FLAC file.
checksum() {
  python3 - "$1" <<'PY'
import hashlib, sys
path = sys.argv[1]
data = open(path, "rb").read()
start = 0
if path.lower().endswith(".mp3"):
    if data[:3] == b"ID3":
        s = data[6:10]
        start = ((s[0] & 0x7F) << 21 | (s[1] & 0x7F) << 14 | (s[2] & 0x7F) << 7 | (s[3] & 0x7F)) + 10
        if data[5] & 0x10:
            start += 10
    while start + 1 < len(data) and not (data[start] == 0xFF and data[start + 1] & 0xE0 == 0xE0):
        start += 1
block = data[start:start + 163840]
print(hashlib.md5(block.ljust(163840, b"\0")).hexdigest().upper())
PY
}

# make_song ID EXT [nolyric]: one second of a tone of its own, tagged, into
# $TRIAL_FILES/tmp.EXT (ffmpeg is given no unusual path), and its lyric
# "trial lyric ID" in the service under that audio's checksum.
make_song() {
  local id=$1 ext=$2 lyric=${3:-}
  local codec=(-c:a libmp3lame -b:a 64k -id3v2_version 3)
  [ "$ext" = flac ] && codec=(-c:a flac)
  SONG_TMP="$TRIAL_FILES/tmp.$ext"
  ffmpeg -v error -y -f lavfi -i "sine=frequency=$((200 + 37 * 10#$id)):duration=1" "${codec[@]}" \
    -metadata artist="Trial Library" -metadata title="Song $id" -metadata album="Real Names" "$SONG_TMP"
  [ "$lyric" = nolyric ] && return
  printf '[ar:Trial Library]\n[ti:Song %s]\n[al:Real Names]\n[00:01.00]trial lyric %s\n[00:02.00]second line\n' \
    "$id" "$id" >"$TRIAL_FILES/lyric$id.lrc"
  python3 "$TRIAL_CHECKOUT/tools/lyrics_service/lyrics_service.py" --db "$TRIAL_DB" import-lrc \
    "$TRIAL_FILES/lyric$id.lrc" --checksum "$(checksum "$SONG_TMP")" >/dev/null
}

# dos PATH: a Unix path as the program names it (Wine's drive Z:).
dos() { echo "Z:$(echo "$1" | tr / '\\')"; }

# library_settings: the settings file of a first start at the library: the
# folder page on LIB, subfolders searched, .lrc files overwritten, no options
# shown before a run, the service on the trial's port. Set-up: TRIAL_BUILD.
library_settings() {
  printf '[QUENVAREL2_SETUP]\r\nSHOW_OPTION_ON_FOLDERSEARCH=0\r\nINCLUDE_SUBFOLDER=1\r\nOVERWRITE_OPTION=2\r\nLAST_SEARCH_FOLDER=%s\r\nLYRICS_HOST=127.0.0.1:%s\r\n' \
    "$(dos "$LIB")" "${QV_LYRICS_PORT:-8931}" >"$TRIAL_BUILD/Quenvarel2.INI"
}

# ask_script: $TRIAL_FILES/ask.sh N FILE, a peer program asking the running
# program for FILE (a DOS path) with a reply in UTF-16, logged to peerN.log;
# a trial script starts it with "start /bin/sh ${TRIAL_FILES}/ask.sh N FILE".
# Bytes that are not UTF-8 reach the peer as Wine shows them (U+FFFD), as a
# player listing that folder would name them. Set-up: TRIAL_BUILD.
ask_script() {
  local peer_env="WINEPREFIX='$TRIAL_BUILD/wineprefix-run' LC_ALL=ko_KR.UTF-8 LOCPATH='$TRIAL_BUILD/locale' WINEDEBUG=-all"
  local peer="wine '$TRIAL_BUILD/tests/qv_lyrics_peer.exe'"
  cat >"$TRIAL_FILES/ask.sh" <<SH
#!/bin/sh
exec env $peer_env $peer '$(dos "$TRIAL_FILES")\\peer'"\$1"'.log' 0 probe unicode "\$2" >/dev/null 2>&1
SH
  chmod +x "$TRIAL_FILES/ask.sh"
}

# song ID RELATIVE-PATH [nolyric]: a song at that path below the library
# (any bytes but "/" in a name), listed in manifest.tsv (id, SHA-256, path:
# last, so that a tab in a name stays in it) for the check; with nolyric the
# service has none for it.
song() {
  local id=$1 rel=$2 file="$LIB/$2"
  make_song "$id" "${rel##*.}" "${3:-}"
  mkdir -p "$(dirname "$file")"
  mv "$SONG_TMP" "$file"
  printf '%s\t%s\t%s\n' "$id" "$(sha256sum "$file" | cut -d' ' -f1)" "$rel" >>"$TRIAL_FILES/manifest.tsv"
}

# check_lrc_files: every .lrc file below the library belongs to a song of
# the manifest (same name but the extension) and holds that song's lyric
# once (at any time: a user may have shifted it); no audio file changed.
# Sets LRCS (the count) and fail (1 on a fault); bad() reports.
bad() { echo "check: $*"; fail=1; }
check_lrc_files() {
  declare -A idOf
  while IFS=$'\t' read -r id sum rel; do
    idOf["$rel"]=$id
    [ "$(sha256sum "$LIB/$rel" | cut -d' ' -f1)" = "$sum" ] || bad "audio changed: $rel"
  done <"$TRIAL_FILES/manifest.tsv"
  LRCS=0
  while IFS= read -r -d '' lrc; do
    LRCS=$((LRCS + 1))
    local rel=${lrc#"$LIB/"} song="" ext id
    for ext in mp3 flac; do [ -n "${idOf["${rel%.lrc}.$ext"]+x}" ] && song="${rel%.lrc}.$ext"; done
    if [ -z "$song" ]; then bad "an .lrc file of no song: $rel"; continue; fi
    check_lyric "$lrc" "${idOf[$song]}" "$rel"
  done < <(find "$LIB" -name '*.lrc' -print0)
}

# check_lyric FILE ID NAME: the .lrc file FILE (NAME in the reports) holds
# "trial lyric ID" once (at any time). bad() reports.
check_lyric() {
  local lrc=$1 id=$2 name=$3
  if [ ! -f "$lrc" ]; then bad "$name is missing"; return; fi
  grep -q "^\[[0-9:.]*\]trial lyric $id"$'\r'"\?$" "$lrc" || bad "$name does not hold trial lyric $id: $(head -c 300 "$lrc" | tr '\r\n' '  ')"
  [ "$(grep -c "trial lyric" "$lrc")" = 1 ] || bad "$name holds another lyric too"
  echo "check: $name holds trial lyric $id"
}

# peer_reply N: the first reply peer N logged ("reply DWDATA CBDATA HEX"),
# waiting up to a minute for it.
peer_reply() {
  for _ in $(seq 60); do grep -q "^reply" "$TRIAL_FILES/peer$1.log" 2>/dev/null && break; sleep 1; done
  grep "^reply" "$TRIAL_FILES/peer$1.log" 2>/dev/null | head -1
}

# check_peer_reply N ID: peer N's reply (in UTF-16) holds "trial lyric ID";
# with ID "empty", it is the empty reply of a refused request. bad() reports.
check_peer_reply() {
  local reply
  reply=$(peer_reply "$1")
  echo "check: peer $1: $(echo "$reply" | cut -c1-60)"
  if [ "$2" = empty ]; then
    [ "$reply" = "reply 13 4 00000000" ] || bad "peer $1 got more than the empty reply: $reply"
    return
  fi
  python3 - "$reply" "trial lyric $2" <<'PY' || bad "peer $1 did not get trial lyric $2"
import sys
hexed = sys.argv[1].split()[-1] if sys.argv[1] else ""
sys.exit(0 if sys.argv[2] in bytes.fromhex(hexed).decode("utf-16-le", "replace") else 1)
PY
}

# disk_state: every entry below TRIAL_FILES (links followed) with its type
# and mode, one a line; a set-up ends with
#   disk_state >"$TRIAL_WORKDIR/disk_state.before"
disk_state() { (cd "$TRIAL_FILES" && find -L . -printf '%y %m %p\n' | LC_ALL=C sort); }

# check_disk_state [NEW...]: against the set-up's disk_state.before, every
# entry is still there with its type and mode, and the only ones added are
# the files NEW (paths below TRIAL_FILES). bad() reports.
check_disk_state() {
  local before="$TRIAL_WORKDIR/disk_state.before" gone added want
  gone=$(LC_ALL=C comm -23 "$before" <(disk_state))
  [ -z "$gone" ] || bad "gone or changed (type, mode): $(echo "$gone" | tr '\n' '|')"
  added=$(LC_ALL=C comm -13 "$before" <(disk_state) | cut -d' ' -f3- | LC_ALL=C sort)
  want=$(for p in "$@"; do echo "./$p"; done | LC_ALL=C sort)
  [ "$added" = "$want" ] || bad "added: $(echo "$added" | tr '\n' '|') (expected: $(echo "$want" | tr '\n' '|'))"
  [ "$added" != "$want" ] || echo "check: every entry as before (type, mode), only these added: $(echo "$want" | tr '\n' '|')"
}
