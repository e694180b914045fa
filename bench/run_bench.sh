#!/usr/bin/env bash
# Runs the benchmarks beside their references in one run and prints the
# ratios (never part of the tests: speed is measured here, not asserted).
#
#   bench/run_bench.sh [--count N] [--rounds R] [--passes P] [--requests R] [--only open|md5|request|save|batch|tree|bigtree|lyric|peer] [--big-tree] [--no-pin]
#
# Our code runs under Wine (qv_bench.exe); the references run natively:
# TagLib (libtag1-dev) and OpenSSL's MD5 through a small program built here
# with g++, and `openssl speed`. The corpus (COUNT copies of each tag layout
# of each format) is made in build/bench/corpus from encoders and mutagen. Results: the table on
# standard output, the raw "key=value" lines in build/bench/results/.
#
# Every file open, read of a new handle and close under Wine is a round trip
# to the wine server. On a virtual machine whose processors idle, a round
# trip between two processors waits for the other one to wake (about 0.15 ms
# per open instead of 0.02 ms). So the wine server and our program run on
# one processor (the last one), like the native references (all but the MD5
# runs, which make no server calls); --no-pin lets them run anywhere.
#
# The listing of a tree of 200,000 files (about a minute and a half more)
# runs with --big-tree or --only bigtree.
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/../scripts/env.sh"

COUNT=100
SECONDS=0
ROUNDS=7
PASSES=2
REQUESTS=200
ONLY=""
PIN=1
BIG_TREE=0
while [ $# -gt 0 ]; do
  case "$1" in
    --count) COUNT="$2"; shift 2 ;;
    --rounds) ROUNDS="$2"; shift 2 ;;
    --passes) PASSES="$2"; shift 2 ;;
    --requests) REQUESTS="$2"; shift 2 ;;
    --only) ONLY="$2"; shift 2 ;;
    --no-pin) PIN=0; shift ;;
    --big-tree) BIG_TREE=1; shift ;;
    *) echo "usage: $0 [--count N] [--rounds R] [--passes P] [--requests R] [--only open|md5|request|save|batch|tree|bigtree|lyric|peer] [--big-tree] [--no-pin]" >&2; exit 2 ;;
  esac
done
want() { [ -z "$ONLY" ] || [ "$ONLY" = "$1" ]; }

# --- what the references need ------------------------------------------------
missing=()
for p in libtag1-dev libssl-dev openssl pkg-config g++; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  echo "bench: installing ${missing[*]}"
  SUDO=""; [ "$(id -u)" != 0 ] && SUDO="sudo"
  $SUDO apt-get update -q >/dev/null
  DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -q "${missing[@]}" >/dev/null
fi

bash "$ROOT/scripts/setup.sh" >/dev/null
qv_build >/dev/null
B="$BUILD/bench"
RES="$B/results"
rm -rf "$RES" && mkdir -p "$RES"
QV="$B/qv_bench.exe"
[ -f "$QV" ] || { echo "bench: $QV was not built" >&2; exit 1; }

g++ -O2 -std=c++17 -o "$B/taglib_open" "$ROOT/bench/taglib_open.cpp" \
    $(pkg-config --cflags --libs taglib) -lcrypto

PINNED=()
if [ "$PIN" = 1 ]; then PINNED=(taskset -c "$(( $(nproc) - 1 ))"); fi
# A wine server of our own choosing: stop one left running in this prefix.
wineserver -k >/dev/null 2>&1 || true
"${PINNED[@]}" wineserver -p 2>/dev/null || true
# Wine's helper processes (services, device hosts: one of them wakes every
# millisecond) run on the other processors, off the measured one.
OTHERS=()
if [ "$PIN" = 1 ]; then OTHERS=(taskset -c "0-$(( $(nproc) - 2 ))"); fi
"${OTHERS[@]}" wine cmd /c exit >/dev/null 2>&1 </dev/null || true
SERVICE_PID=""
cleanup() {
  [ -n "$SERVICE_PID" ] && kill "$SERVICE_PID" 2>/dev/null || true
  wineserver -k >/dev/null 2>&1 || true
}
trap cleanup EXIT
winpath() { echo "Z:${1//\//\\}"; }
qv() { "${PINNED[@]}" wine "$QV" "$@" </dev/null 2>/dev/null | tr -d '\r'; }
# Hashing makes no server calls: it runs on any processor, away from Wine's
# own helper processes on the pinned one.
qv_unpinned() { wine "$QV" "$@" </dev/null 2>/dev/null | tr -d '\r'; }
# The local lyrics service of folder SVC (its lyrics.sqlite3) on a free port
# of 127.0.0.1, with a clock on every request (SVC/timing.txt); sets PORT.
start_service() {
  python3 "$ROOT/bench/timed_service.py" "$1/timing.txt" serve --db "$1/lyrics.sqlite3" \
    --host 127.0.0.1 --port 0 --ready-file "$1/ready" --quiet >/dev/null 2>&1 &
  SERVICE_PID=$!
  for _ in $(seq 100); do [ -s "$1/ready" ] && break; sleep 0.1; done
  PORT="$(cat "$1/ready")"
}
stop_service() {
  kill "$SERVICE_PID" 2>/dev/null || true
  wait "$SERVICE_PID" 2>/dev/null || true
  SERVICE_PID=""
}
# COUNT copies of the FLAC file MASTER in FOLDER, as PREFIX001.flac and so on
# (made again when MASTER is newer); the lyric of LRC imported into the
# service of folder SVC under their checksum (163,840 bytes from the start).
flac_copies_with_lyric() {
  local master="$1" folder="$2" count="$3" prefix="$4" lrc="$5" svc="$6"
  if [ ! -f "$folder/.done" ] || [ "$master" -nt "$folder/.done" ]; then
    rm -rf "$folder" && mkdir -p "$folder"
    for i in $(seq -w 1 "$count"); do cp "$master" "$folder/$prefix$i.flac"; done
    touch "$folder/.done"
  fi
  local sum
  sum="$(python3 -c 'import hashlib, sys; d = open(sys.argv[1], "rb").read(163840); print(hashlib.md5(d.ljust(163840, b"\0")).hexdigest().upper())' "$master")"
  python3 "$ROOT/tools/lyrics_service/lyrics_service.py" --db "$svc/lyrics.sqlite3" import-lrc "$lrc" \
    --checksum "$sum" >/dev/null
}

{
  echo "machine.nproc=$(nproc)"
  echo "machine.cpu=$(grep -m1 'model name' /proc/cpuinfo | cut -d: -f2- | sed 's/^ *//')"
  echo "machine.wine=$(wine --version 2>/dev/null)"
  echo "machine.taglib=$(pkg-config --modversion taglib)"
  echo "machine.openssl=$(openssl version)"
  echo "machine.load_before=$(cut -d' ' -f1-3 /proc/loadavg)"
  echo "machine.pinned=$([ "$PIN" = 1 ] && echo "wine server, our program and the references on processor $(( $(nproc) - 1 ))" || echo no)"
} > "$RES/machine.txt"

# --- 1. opening files ----------------------------------------------------------
if want open || want save || want batch; then
  echo "bench: corpus of $COUNT copies per tag layout"
  bash "$ROOT/bench/make_corpus.sh" "$B/corpus" "$COUNT"
fi
if want open; then
  # Ours and the reference take turns, round by round: the ratio is taken
  # per round, so that a change in the machine's speed hits both sides.
  for fmt in mp3 wma ogg flac; do
    echo "bench: opening the .$fmt layouts ($COUNT files each), $ROUNDS rounds of $PASSES passes"
    # One round of each first, not counted: it warms the file cache, the
    # wine server's and the processor's.
    qv open "$fmt" "$(winpath "$B/corpus/$fmt")" 1 > "$RES/warmup-$fmt.txt" || true
    "${PINNED[@]}" "$B/taglib_open" "$fmt" "$B/corpus/$fmt" 1 >/dev/null
    for round in $(seq "$ROUNDS"); do
      out="$RES/open-$fmt-round$round.txt"
      qv open "$fmt" "$(winpath "$B/corpus/$fmt")" "$PASSES" > "$out" || true
      "${PINNED[@]}" "$B/taglib_open" "$fmt" "$B/corpus/$fmt" "$PASSES" >> "$out"
    done
  done
fi

# --- 2. MD5 throughput -----------------------------------------------------------
if want md5; then
  # Short runs, ours and OpenSSL's in turn: the ratio is taken per pair, so
  # that a change in the machine's speed during the run hits both sides.
  echo "bench: MD5 on 163,840-byte blocks (7 pairs of 2 s runs)"
  for run in 1 2 3 4 5 6 7; do
    qv_unpinned md5 2 | sed "s/^md5\./md5.run$run./" >> "$RES/md5.txt"
    # "md5  123456.78k" : thousands of bytes per second.
    openssl speed -seconds 2 -bytes 163840 md5 2>/dev/null \
      | awk -v r="$run" '$1 == "md5" { v = $2; sub(/k$/, "", v); printf "openssl.run%d.mb_per_s=%.1f\n", r, v / 1000 }' \
      >> "$RES/md5.txt"
  done
fi

# --- 3. lyrics request overhead ------------------------------------------------
if want request; then
  echo "bench: $REQUESTS title searches against the local lyrics service"
  SVC="$B/service"
  rm -rf "$SVC" && mkdir -p "$SVC"
  python3 "$ROOT/tools/lyrics_service/lyrics_service.py" --db "$SVC/lyrics.sqlite3" load-demo >/dev/null
  start_service "$SVC"
  qv request "127.0.0.1:$PORT" "$REQUESTS" > "$RES/request.txt" || true
  stop_service
  # The last REQUESTS lines belong to the measured calls (the first ones to
  # the warm-up).
  echo "service.ms=$(tail -n "$REQUESTS" "$SVC/timing.txt" | paste -sd, -)" >> "$RES/request.txt"
fi

# --- 4. tag save -------------------------------------------------------------------
if want save; then
  for kind in padded nopadding; do
    echo "bench: saving a SYLT frame into a 10 MB MP3 ($kind)"
    qv save "$(winpath "$B/corpus/masters/save-$kind.mp3")" "$(winpath "$B/save-work.mp3")" 10 \
      "$(winpath "$B/corpus/masters/long-audio.mp3")" \
      | sed "s/^save\./save.$kind./" > "$RES/save-$kind.txt" || true
  done
fi

# --- 5. folder search ---------------------------------------------------------------
if want batch; then
  # 1,000 copies of the FLAC file with a picture, in one folder.
  BATCH="$B/batch-flac"
  echo "bench: folder search over 1,000 FLAC files, saving, against the local lyrics service"
  SVC="$B/batch-service"
  rm -rf "$SVC" && mkdir -p "$SVC/lrc"
  printf '[ar:Quenvarel Demo]\n[ti:River Song]\n[al:Demo Album]\n' > "$SVC/river.lrc"
  for i in $(seq 0 59); do printf '[00:%02d.00]benchmark line %d\n' "$i" "$i" >> "$SVC/river.lrc"; done
  flac_copies_with_lyric "$B/corpus/masters/flac/picture.flac" "$BATCH" 1000 "" "$SVC/river.lrc" "$SVC"
  start_service "$SVC"
  qv batch "127.0.0.1:$PORT" "$(winpath "$BATCH")" "$(winpath "$SVC/lrc")" 2 > "$RES/batch.txt" || true
  stop_service
  # One request per file (a FLAC file has no second checksum).
  echo "service.ms=$(paste -sd, "$SVC/timing.txt")" >> "$RES/batch.txt"
fi

# --- 6. the file tree of 10,000 files in 100 folders ---------------------------------
if want tree; then
  echo "bench: the file tree of 10,000 files in 100 folders"
  T="$B/tree10k"
  if [ ! -f "$T/.done" ]; then
    rm -rf "$T"
    for f in $(seq -w 1 100); do
      mkdir -p "$T/folder $f"
      (cd "$T/folder $f" && touch $(seq -f "song %03g.mp3" 1 100))
    done
    touch "$T/.done"
  fi
  qv filltree "$(winpath "$T")" > "$RES/filltree.txt" || true
fi

# --- 6b. the listing of 200,000 files in 2,000 folders (--big-tree) -----------------
if [ "$ONLY" = bigtree ] || { [ -z "$ONLY" ] && [ "$BIG_TREE" = 1 ]; }; then
  echo "bench: the listing of 200,000 files in 2,000 folders, on one thread and threaded, and aborted"
  T="$B/tree200k"
  if [ ! -f "$T/.done" ]; then
    rm -rf "$T"
    python3 - "$T" <<'PY'
import os, sys
root = sys.argv[1]
for f in range(1, 2001):
    folder = os.path.join(root, "folder %04d" % f)
    os.makedirs(folder)
    for n in range(1, 101):
        open(os.path.join(folder, "song %03d.mp3" % n), "wb").close()
PY
    touch "$T/.done"
  fi
  qv bigtree "$(winpath "$T")" "$ROUNDS" > "$RES/bigtree.txt" || true
fi

# --- 7. a lyric of 200,000 lines in the main window; 2 MB of "&amp;" ------------
if want lyric; then
  echo "bench: a lyric of 200,000 lines in the main window, and 2 MB of entities"
  qv lyric 200000 2 "$(winpath "$B/lyric-bench.lrc")" > "$RES/lyric.txt" || true
fi

# --- 8. a peer's requests by paths of up to 32,000 characters --------------------
if want peer; then
  echo "bench: a peer's requests for a song in a folder of 500, by paths of up to 32,000 characters"
  P="$B/peer"
  SVC="$P/service"
  rm -rf "$SVC" "$P/program" && mkdir -p "$SVC" "$P/program"
  printf '[ar:Quenvarel Demo]\n[ti:Peer Song]\n[al:Demo Album]\n' > "$SVC/peer.lrc"
  for i in $(seq 0 29); do printf '[00:%02d.00]peer benchmark line %d\n' "$i" "$i" >> "$SVC/peer.lrc"; done
  flac_copies_with_lyric "$ROOT/tests/data/flac-comments.flac" "$P/songs" 500 "song " "$SVC/peer.lrc" "$SVC"
  start_service "$SVC"
  # The program in a folder of its own, with settings that name the service.
  cp "$BUILD/Quenvarel2.exe" "$P/program/"
  printf '[QUENVAREL2_SETUP]\r\nLYRICS_HOST=127.0.0.1:%s\r\n' "$PORT" > "$P/program/Quenvarel2.INI"
  # Chains of one-letter folders: "case/N/a/.../a" holding a copy of the
  # song (asked for in upper case), "link/N/a/.../a/l" whose last folder
  # links to the songs; N up to the longest path Linux holds (4,096 bytes,
  # which Wine reaches through its drive's link in the prefix).
  # QV_PEER_NAMES chooses other counts.
  D="$P/deep"
  rm -rf "$D"
  tail="/case/2000/song 250.flac"
  drive="$WINEPREFIX/dosdevices/z:"
  longest=$(( (4095 - ${#drive} - ${#D} - ${#tail}) / 2 ))
  [ "$longest" -gt 2000 ] && longest=2000
  PEER_NAMES="${QV_PEER_NAMES:-100 400 1000 $longest}"
  for n in $PEER_NAMES; do
    chain=$(printf 'a/%.0s' $(seq "$n"))
    mkdir -p "$D/case/$n/$chain" "$D/link/$n/${chain%a/}"
    cp "$P/songs/song 250.flac" "$D/case/$n/$chain"
    ln -s "$P/songs" "$D/link/$n/${chain%a/}l"
  done
  # shellcheck disable=SC2086
  qv peer "$(winpath "$P/program/Quenvarel2.exe")" "$(winpath "$P/songs")" "song 250.flac" "$ROUNDS" \
    "$(winpath "$D")" $PEER_NAMES > "$RES/peer.txt" || true
  stop_service
fi

echo "machine.load_after=$(cut -d' ' -f1-3 /proc/loadavg)" >> "$RES/machine.txt"
echo "machine.run_seconds=$SECONDS" >> "$RES/machine.txt"
python3 "$ROOT/bench/summarize.py" "$RES"
