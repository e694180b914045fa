#!/usr/bin/env bash
# A music library named as real ones are, for the real-library trial: folders
# ending in a dot (R.E.M., Greatest Hits Vol.) or a blank, a folder named like
# a song (folder.mp3), emoji, Devanagari and Arabic names, a folder deeper
# than 260 characters, and two songs whose names differ only in case. Every
# song has audio of its own (a tone of its own frequency) and a lyric in the
# service under that audio's checksum, marked "trial lyric NN".
# manifest.tsv lists each song (id, SHA-256, path below the library) for
# real_library.check.sh.
set -euo pipefail
LIB="$TRIAL_FILES/library"
mkdir -p "$LIB"
: >"$TRIAL_FILES/manifest.tsv"

source "$(dirname "${BASH_SOURCE[0]}")/library.sh"

deep="deep"
for part in a b c d e; do deep="$deep/$(printf "%.0s$part" $(seq 55))"; done

song 01 "R.E.M./Drive.mp3"
song 02 "Greatest Hits Vol./Intro..mp3"
song 03 "Live /Encore.flac"
song 04 "folder.mp3/Inside.mp3"
song 05 "🎵 Mix/Smile 😀.mp3"
song 06 "संगीत/गीत.flac"
song 07 "موسيقى/أغنية.mp3"
song 08 "$deep/Long Way Down.mp3"
song 09 "case/case.mp3"
song 10 "case/Case.mp3"
# An older .lrc file beside one song: the run overwrites it.
printf '[00:01.00]old lyric\n' >"$LIB/Live /Encore.lrc"
[ "$(cut -f1 -d"$(printf '\t')" "$TRIAL_FILES/manifest.tsv" | wc -l)" = 10 ]

# The folder page starts at the library; the service on the trial's port.
printf '[QUENVAREL2_SETUP]\r\nLAST_SEARCH_FOLDER=%s\r\nLYRICS_HOST=127.0.0.1:%s\r\n' "$(dos "$LIB")" "${QV_LYRICS_PORT:-8931}" \
  >"$TRIAL_BUILD/Quenvarel2.INI"
