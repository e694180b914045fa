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

# song ID RELATIVE-PATH [nolyric]: a song at that path below the library
# (any bytes but "/" in a name), listed in manifest.tsv (id, path, SHA-256)
# for the check; with nolyric the service has none for it.
song() {
  local id=$1 rel=$2 file="$LIB/$2"
  make_song "$id" "${rel##*.}" "${3:-}"
  mkdir -p "$(dirname "$file")"
  mv "$SONG_TMP" "$file"
  printf '%s\t%s\t%s\n' "$id" "$rel" "$(sha256sum "$file" | cut -d' ' -f1)" >>"$TRIAL_FILES/manifest.tsv"
}

# check_lrc_files: every .lrc file below the library belongs to a song of
# the manifest (same name but the extension) and holds that song's lyric
# once (at any time: a user may have shifted it); no audio file changed.
# Sets LRCS (the count) and fail (1 on a fault); bad() reports.
bad() { echo "check: $*"; fail=1; }
check_lrc_files() {
  declare -A idOf
  while IFS=$'\t' read -r id rel sum; do
    idOf["$rel"]=$id
    [ "$(sha256sum "$LIB/$rel" | cut -d' ' -f1)" = "$sum" ] || bad "audio changed: $rel"
  done <"$TRIAL_FILES/manifest.tsv"
  LRCS=0
  while IFS= read -r -d '' lrc; do
    LRCS=$((LRCS + 1))
    local rel=${lrc#"$LIB/"} song="" ext id
    for ext in mp3 flac; do [ -n "${idOf["${rel%.lrc}.$ext"]+x}" ] && song="${rel%.lrc}.$ext"; done
    if [ -z "$song" ]; then bad "an .lrc file of no song: $rel"; continue; fi
    id=${idOf[$song]}
    grep -q "^\[[0-9:.]*\]trial lyric $id"$'\r'"\?$" "$lrc" || bad "$rel does not hold trial lyric $id: $(head -c 300 "$lrc" | tr '\r\n' '  ')"
    [ "$(grep -c "trial lyric" "$lrc")" = 1 ] || bad "$rel holds another lyric too"
    echo "check: $rel holds trial lyric $id"
  done < <(find "$LIB" -name '*.lrc' -print0)
}
