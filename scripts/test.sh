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
# Each test has a bound of its own (900 s at most). A test that fails is run once more, and the
# log keeps both runs: a few cases that drive real windows under a loaded machine have failed
# once in a full run and never alone (a shipped program started without a session bus whose main
# window did not show within 30 s, under the full suite's load); a fault that shows twice fails.
ctest --output-on-failure -j"$(nproc)" --timeout 900 --repeat until-pass:2 "$@"
