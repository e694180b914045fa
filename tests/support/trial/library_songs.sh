# Songs for the trials' libraries, sourced by their set-ups: "song ID PATH"
# makes PATH below $LIB (one second of a tone of its own, tagged) and puts its
# lyric, marked "trial lyric ID", in the service under its audio's checksum;
# manifest.tsv gets its id, path and SHA-256.
: >"$TRIAL_FILES/manifest.tsv"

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

# song ID RELATIVE-PATH: one second of a tone, tagged, and its lyric in the service.
song() {
  local id=$1 rel=$2 file="$LIB/$2"
  mkdir -p "$(dirname "$file")"
  local codec=(-c:a libmp3lame -b:a 64k -id3v2_version 3)
  case "$rel" in *.flac) codec=(-c:a flac) ;; esac
  # Written under a plain name, then moved: ffmpeg is given no unusual path.
  local tmp="$TRIAL_FILES/tmp.${rel##*.}"
  ffmpeg -v error -y -f lavfi -i "sine=frequency=$((200 + 37 * 10#$id)):duration=1" "${codec[@]}" \
    -metadata artist="Trial Library" -metadata title="Song $id" -metadata album="Real Names" "$tmp"
  mv "$tmp" "$file"
  printf '[ar:Trial Library]\n[ti:Song %s]\n[al:Real Names]\n[00:01.00]trial lyric %s\n[00:02.00]second line\n' \
    "$id" "$id" >"$TRIAL_FILES/lyric$id.lrc"
  python3 "$TRIAL_CHECKOUT/tools/lyrics_service/lyrics_service.py" --db "$TRIAL_DB" import-lrc \
    "$TRIAL_FILES/lyric$id.lrc" --checksum "$(checksum "$file")" >/dev/null
  printf '%s\t%s\t%s\n' "$id" "$rel" "$(sha256sum "$file" | cut -d' ' -f1)" >>"$TRIAL_FILES/manifest.tsv"
}
