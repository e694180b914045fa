#!/usr/bin/env bash
# A library copied from Linux disks with names Windows cannot use, for the
# unusable-names trial: CP949 names from an old Windows disk (가.mp3 with a
# lyric and 각.mp3 without, which Wine both shows as ��.mp3; 아이유.mp3 alone;
# a folder 음악 alone, whose track.mp3 is searched as usual; twin folders 가
# and 각), a backslash in a song's and a folder's name beside the folder the
# song's name would reach (Live\Encore.mp3 beside Live/Encore.mp3), and a
# folder deeper than a Linux path may be. Every song has audio of its own and,
# but for 각.mp3, a lyric "trial lyric NN" in the service.
set -euo pipefail
LIB="$TRIAL_FILES/library"
mkdir -p "$LIB"
: >"$TRIAL_FILES/manifest.tsv"
source "$(dirname "${BASH_SOURCE[0]}")/library.sh"

song 01 $'\xb0\xa1.mp3'
song 02 $'\xb0\xa2.mp3' nolyric
song 03 $'\xbe\xc6\xc0\xcc\xc0\xaf.mp3'
song 04 $'\xc0\xbd\xbe\xc7/track.mp3'
song 05 $'\xb0\xa1/twin.mp3'
song 06 $'\xb0\xa2/twin.mp3'
song 07 "plain.mp3"
song 08 'AC\DC - Thunder.mp3'
song 09 'AC\DC/Back.mp3'
song 10 'Live\Encore.mp3'
song 11 "Live/Encore.mp3"
# Song 12 below 25 folders of 200 letters: about 5,000 bytes of path, which
# no system call takes in one piece (walked down by relative steps). It is
# not in the manifest: the check cannot reach it by its path either.
make_song 12 mp3
python3 - "$LIB" "$SONG_TMP" <<'PY'
import os, sys
os.chdir(sys.argv[1])
for _ in range(25):
    os.mkdir("d" * 200)
    os.chdir("d" * 200)
os.rename(sys.argv[2], "deep song.mp3")
PY

library_settings
