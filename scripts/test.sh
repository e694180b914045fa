#!/usr/bin/env bash
# Sets up (if needed), builds and runs every test. Extra arguments go to ctest
# (for example: -R tags).
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/env.sh"
if [ -z "${QV_TEST_AS_USER:-}" ]; then
  bash "$ROOT/scripts/setup.sh"
  # As root (CI), the build and the tests run without the capabilities that
  # let root pass file permissions, so the suite meets a file of mode 000 or
  # a folder of mode 555 as an ordinary user does. Wine opens files in the
  # wineserver: one started with full capabilities must not serve the run.
  if [ "$(id -u)" = 0 ]; then
    wineserver -k >/dev/null 2>&1 || true
    exec setpriv --bounding-set=-dac_override,-dac_read_search,-fowner --inh-caps=-all -- \
      env QV_TEST_AS_USER=1 bash "${BASH_SOURCE[0]}" "$@"
  fi
fi
# Every test meets file permissions as an ordinary user does: the tests of
# refused reads and writes count on it.
export QV_TEST_PERMISSIONS=1
qv_build

# The persistent wineserver holds a descriptor for every handle of every test
# program running side by side: an ordinary user's soft limit (1,024) runs
# out before the programs end, and files then cannot be made nor host
# programs started. The hard limit is the user's to take.
ulimit -Sn "$(ulimit -Hn)" 2>/dev/null || true

# One persistent wineserver for the whole run, so each test executable does
# not pay for a Wine start-up of its own.
# Wine's helper processes (services, winedevice) live as long as the server;
# start them here with their output detached, or they would hold the output
# pipes of the first test open and stall ctest.
wineserver -p 2>/dev/null || true
wine cmd /c exit >/dev/null 2>&1 </dev/null || true
# Bring up the desktop once, before test programs create windows side by side.
wine "$BUILD/tests/qv_ipc_peer.exe" >/dev/null 2>&1 </dev/null || true
trap 'wineserver -k >/dev/null 2>&1 || true' EXIT

# The tool tests in Python (the local lyrics service), then those of the
# tests' own Python support (the ports of the test servers).
set +e
py_status=0
if ls "$ROOT"/tools/*/test_*.py >/dev/null 2>&1; then
  echo "== Python tests (tools) =="
  (cd "$ROOT" && python3 -m unittest discover -s tools -p 'test_*.py' -t . 2>&1 | tail -n 8; exit "${PIPESTATUS[0]}")
  py_status=$?
fi
echo "== Python tests (tests/support) =="
(cd "$ROOT/tests/support" && python3 -m unittest discover -p 'test_*.py' 2>&1 | tail -n 8; exit "${PIPESTATUS[0]}")
[ $? = 0 ] || py_status=1
set -e

echo "== C++ tests (ctest under Wine) =="
set +e
(cd "$BUILD" && ctest --output-on-failure -j"${QV_TEST_JOBS:-4}" "$@")
ct_status=$?
set -e

# The count of single test cases across every test program and run.
python3 - "$BUILD/Testing/Temporary/LastTest.log"  <<'PY'
import re, sys
log = open(sys.argv[1], encoding="utf-8", errors="replace").read()
passed = sum(int(n) for n in re.findall(r"\[  PASSED  \] (\d+) tests?\.", log))
failed = sum(int(n) for n in re.findall(r"\[  FAILED  \] (\d+) tests?, listed below", log))
print(f"C++ test cases: {passed} passed, {failed} failed")
PY
if [ "$py_status" != 0 ]; then echo "Python tests failed" >&2; exit 1; fi
exit $ct_status
