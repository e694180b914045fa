#!/usr/bin/env bash
# Prepares a Debian machine to build and test Quenvarel2: packages, libjpeg for
# mingw, a private Wine prefix with the null graphics driver, a Korean locale.
# Idempotent: every step checks whether its result is already there.
set -euo pipefail

ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
BUILD="${QV_BUILD_DIR:-$ROOT/build}"
DEPS="$BUILD/deps"
mkdir -p "$DEPS"

fail() { echo "setup: $*" >&2; exit 1; }
step() { echo "setup: $*"; }

SUDO=""
if [ "$(id -u)" != 0 ]; then SUDO="sudo"; fi

# --- Debian packages -------------------------------------------------------
PACKAGES=(g++-mingw-w64-x86-64-posix gcc-mingw-w64-x86-64-posix wine64 wine
          cmake ninja-build nasm python3 fonts-nanum locales dpkg-dev
          googletest lame vorbis-tools flac sox ffmpeg python3-mutagen
          xvfb xauth imagemagick apache2 squid dante-server microsocks)
missing=()
for p in "${PACKAGES[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  step "installing ${missing[*]}"
  $SUDO apt-get update -q >/dev/null || fail "apt-get update failed"
  DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -q "${missing[@]}" >/dev/null \
    || fail "apt-get install ${missing[*]} failed"
fi

# --- libjpeg-turbo for mingw (static, API 62) ------------------------------
JPEG_PREFIX="$DEPS/libjpeg"
if [ ! -f "$JPEG_PREFIX/lib/libjpeg.a" ]; then
  if ! grep -rqs "deb-src" /etc/apt/sources.list /etc/apt/sources.list.d/; then
    step "adding a deb-src entry"
    if [ -f /etc/apt/sources.list.d/debian.sources ]; then
      $SUDO sed -i 's/^Types: deb$/Types: deb deb-src/' /etc/apt/sources.list.d/debian.sources
    else
      echo "deb-src http://deb.debian.org/debian bookworm main" | $SUDO tee /etc/apt/sources.list.d/qv-src.list >/dev/null
    fi
    $SUDO apt-get update -q >/dev/null || fail "apt-get update (deb-src) failed"
  fi
  SRC="$DEPS/src"
  rm -rf "$SRC" && mkdir -p "$SRC"
  step "fetching libjpeg-turbo sources"
  (cd "$SRC" && apt-get source -q libjpeg-turbo >/dev/null 2>&1) || fail "apt-get source libjpeg-turbo failed"
  JSRC="$(find "$SRC" -maxdepth 1 -type d -name 'libjpeg-turbo-*' | head -n1)"
  [ -n "$JSRC" ] || fail "libjpeg-turbo source folder not found"
  step "building libjpeg-turbo for mingw"
  cmake -S "$JSRC" -B "$DEPS/libjpeg-build" -G Ninja \
    -DCMAKE_TOOLCHAIN_FILE="$ROOT/cmake/mingw-w64-x86_64.cmake" \
    -DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX="$JPEG_PREFIX" \
    -DENABLE_SHARED=OFF -DENABLE_STATIC=ON -DWITH_TURBOJPEG=OFF -DWITH_JPEG8=OFF \
    -DWITH_JPEG7=OFF -DCMAKE_CROSSCOMPILING_EMULATOR="" >"$DEPS/libjpeg-configure.log" 2>&1 \
    || fail "libjpeg configure failed (see $DEPS/libjpeg-configure.log)"
  cmake --build "$DEPS/libjpeg-build" --target install >"$DEPS/libjpeg-build.log" 2>&1 \
    || fail "libjpeg build failed (see $DEPS/libjpeg-build.log)"
  [ -f "$JPEG_PREFIX/lib/libjpeg.a" ] || fail "libjpeg.a missing after build"
fi

# --- Korean locale for Wine (private, no system change) --------------------
LOCDIR="$BUILD/locale"
if [ ! -d "$LOCDIR/ko_KR.UTF-8" ]; then
  step "building the ko_KR.UTF-8 locale"
  mkdir -p "$LOCDIR"
  localedef -i ko_KR -f UTF-8 "$LOCDIR/ko_KR.UTF-8" >/dev/null 2>&1 || [ -d "$LOCDIR/ko_KR.UTF-8" ] \
    || fail "localedef ko_KR.UTF-8 failed"
fi

# --- Wine prefix with the null driver ---------------------------------------
export WINEPREFIX="$BUILD/wineprefix"
export WINEDEBUG=-all
export WINEDLLOVERRIDES="mscoree,mshtml="
if [ ! -f "$WINEPREFIX/.qv-ready" ]; then
  step "creating the Wine prefix"
  mkdir -p "$WINEPREFIX"
  wineboot -i >/dev/null 2>&1 </dev/null || fail "wineboot failed"
  wine reg add 'HKCU\Software\Wine\Drivers' /v Graphics /d null /f >/dev/null 2>&1 </dev/null \
    || fail "setting the null graphics driver failed"
  wineserver -w
  touch "$WINEPREFIX/.qv-ready"
fi
# Korean fonts named by the forms, served by Nanum Gothic.
if [ ! -f "$WINEPREFIX/.qv-fonts" ]; then
  python3 "$ROOT/scripts/korean_fonts_reg.py" "$BUILD/korean-fonts.reg"
  wine regedit /S 'Z:'"$(echo "$BUILD/korean-fonts.reg" | tr / '\\')" >/dev/null 2>&1 </dev/null \
    || fail "font replacements failed"
  touch "$WINEPREFIX/.qv-fonts"
fi
step "ready"
