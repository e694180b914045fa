#!/usr/bin/env bash
# Sets up (if needed), builds and runs every test. Extra arguments go to ctest
# (for example: -R tags).
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/env.sh"
bash "$ROOT/scripts/setup.sh"
qv_build

# One persistent wineserver for the whole run, so each test executable does
# not pay for a Wine start-up of its own.
# Wine's helper processes (services, winedevice) live as long as the server;
# start them here with their output detached, or they would hold the output
# pipes of the first test open and stall ctest.
wineserver -p
wine cmd /c exit >/dev/null 2>&1 </dev/null || true
trap 'wineserver -k >/dev/null 2>&1 || true' EXIT

# The tool tests in Python (the local lyrics service).
echo "== Python tests (tools) =="
python3 -m unittest discover -s "$ROOT/tools" -p 'test_*.py' -t "$ROOT" 2>&1 | tail -n 5
py_status=${PIPESTATUS[0]}

echo "== C++ tests (ctest under Wine) =="
set +e
(cd "$BUILD" && ctest --output-on-failure -j"${QV_TEST_JOBS:-4}" "$@")
ct_status=$?
set -e
if [ "$py_status" != 0 ]; then echo "Python tests failed" >&2; exit 1; fi
exit $ct_status
