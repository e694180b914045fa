#!/usr/bin/env bash
# The README's run command twice in a row, as a user who closes the program
# and starts it again: for a trial that follows the settings across a
# restart (QV_TRIAL_RUN="bash tests/support/trial/run_twice.sh"). The
# program writes its settings file when it ends and reads it when it starts.
# A command given (with its arguments) runs in between, from the checkout,
# as what changed while the program was closed.
set -euo pipefail
cd "$(dirname "${BASH_SOURCE[0]}")/../../.."
bash scripts/run.sh
if [ $# -gt 0 ]; then "$@"; fi
bash scripts/run.sh
