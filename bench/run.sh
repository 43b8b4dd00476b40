#!/usr/bin/env bash
# Builds the benchmarks and runs them all: the program and its reference programs side by side
# on a private X server, against the sample site served on loopback, and a table of medians.
# Arguments go to the driver:
#   --runs N            runs whose median is printed (5)
#   --warmup N          uncounted starts of each before the first run (1)
#   --rounds N          rounds of opening and closing every window for the growth figure (20)
#   --hold-seconds S    how long the server holds the page in the waiting figure (5)
#   --settle-ms MS      pause before each memory reading, after the engine has gone quiet (1000)
#   --program-env N=V   runs the program alone with that variable, to try a change of setup
#   --keep-logs         keeps the programs' output even when all went well
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/install-deps.sh
build=${ORVANDO_BUILD_DIR:-build-bench}
cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$build" -j"$(nproc)" --target orvando_bench_driver
exec "$build/bench/orvando_bench_driver" "$@"
