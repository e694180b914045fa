# Shared environment for the build, run and test scripts (sourced).
ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
BUILD="${QV_BUILD_DIR:-$ROOT/build}"
export WINEPREFIX="$BUILD/wineprefix"
export WINEDEBUG="${WINEDEBUG:--all}"
export WINEDLLOVERRIDES="mscoree,mshtml="

qv_build() {
  cmake -S "$ROOT" -B "$BUILD" -G Ninja \
    -DCMAKE_TOOLCHAIN_FILE="$ROOT/cmake/mingw-w64-x86_64.cmake" >/dev/null \
    || { echo "build: cmake configure failed" >&2; return 1; }
  cmake --build "$BUILD" -- -j"$(nproc)" "$@" || { echo "build: compile failed" >&2; return 1; }
}

# Prepares the prefix in WINEPREFIX for a program on a real display, once:
# a Wine start and the Korean fonts.
qv_run_prefix() {
  if [ ! -f "$WINEPREFIX/.qv-ready" ]; then
    mkdir -p "$WINEPREFIX"; wineboot -i >/dev/null 2>&1; wineserver -w; touch "$WINEPREFIX/.qv-ready"
    python3 "$ROOT/scripts/korean_fonts_reg.py" "$BUILD/korean-fonts.reg"
    wine regedit /S "Z:$(echo "$BUILD/korean-fonts.reg" | tr / "\\\\")" >/dev/null 2>&1; wineserver -w
  fi
}
