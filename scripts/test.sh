#!/usr/bin/env bash
# Installs what is missing, builds, and runs every test: unit tests, GUI tests (each test
# program starts its own virtual display with a window manager) and end-to-end tests.
set -euo pipefail
cd "$(dirname "$0")/.."

source scripts/bounded.sh
bash scripts/install-deps.sh
build=${ORVANDO_BUILD_DIR:-build}
bounded 300 cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
bounded 3600 cmake --build "$build" -j"$(nproc)"
cd "$build"
# The fault cases draw their random input from ORVANDO_FAULT_SEED, or from a fresh seed when it
# is not set. One seed is drawn here for the whole run and printed, so that the run can be made
# again, and so that the second run of a failed case below gives it the very same input: with
# a fresh seed the second run would be another case, and a fault that the first seed shows
# every time would go green on the next draw.
if [[ -z "${ORVANDO_FAULT_SEED:-}" ]]; then
  ORVANDO_FAULT_SEED=$(od -An -N4 -tu4 /dev/urandom | tr -d ' ')
fi
export ORVANDO_FAULT_SEED
echo "ORVANDO_FAULT_SEED=$ORVANDO_FAULT_SEED"
# Each test has a bound of its own (900 s at most). A test that fails is run once more, on the
# same seed, and the log keeps both runs: a few cases that drive real windows under a loaded
# machine have failed once in a full run and never alone (a shipped program started without a
# session bus whose main window did not show within 30 s, under the full suite's load); a fault
# that shows twice fails.
ctest --output-on-failure -j"$(nproc)" --timeout 900 --repeat until-pass:2 "$@"
