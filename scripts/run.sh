#!/usr/bin/env bash
# Sets up (if needed), builds and runs the program: the local lyrics service
# with its demo lyrics, then Quenvarel2 under Wine on the current display.
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/env.sh"
bash "$ROOT/scripts/setup.sh"
qv_build Quenvarel2

if [ -z "${DISPLAY:-}" ]; then
  cat >&2 <<'MSG'
run: no display. Quenvarel2 is a window program; give it an X display, e.g.
  Xvfb :99 -screen 0 1280x1024x24 & export DISPLAY=:99
and run this command again (a VNC viewer or screenshot shows the window).
MSG
  exit 1
fi

# The program draws on a real display: the prefix's null driver is for tests.
export WINEPREFIX="$BUILD/wineprefix-run"
qv_run_prefix

DB="$BUILD/lyrics_service/demo.sqlite3"
PORT="${QV_LYRICS_PORT:-8931}"
mkdir -p "$(dirname "$DB")"
python3 "$ROOT/tools/lyrics_service/lyrics_service.py" --db "$DB" load-demo >/dev/null
python3 "$ROOT/tools/lyrics_service/lyrics_service.py" --db "$DB" serve --host 127.0.0.1 --port "$PORT" &
SERVICE=$!
trap 'kill $SERVICE 2>/dev/null || true' EXIT
LC_ALL="${QV_LOCALE:-ko_KR.UTF-8}" LOCPATH="$BUILD/locale" wine "$BUILD/Quenvarel2.exe"
