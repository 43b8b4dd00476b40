#!/usr/bin/env bash
# Builds the benchmarks and runs them all: the program and its reference programs (the engine
# set up as the program sets it up) side by side on a private X server, against the sample site
# served on loopback, other browsers on the same engine where installed, and tables of medians.
# Arguments go to the driver:
#   --runs N                 runs whose median is printed (5)
#   --groups G,G             inicio (start-up, after the load, a section window, the wait),
#                            arranque (start-up alone, for series of many runs),
#                            memoria (ten windows and growth), pares (other browsers);
#                            all but arranque when not given
#   --warmup N               uncounted visits of the program and the reference first (1)
#   --rounds N               rounds of opening and closing every window for the growth (20)
#   --hold-seconds S         how long the server holds the page in the waiting figure (5)
#   --after-load-seconds S   how long the processor is measured after the home page (7)
#   --settle-ms MS           pause before each memory reading, once all is quiet (1000)
#   --program-env N=V        runs the program alone with that variable, to try a change
#   --keep-logs              keeps the programs' output even when all went well
#   --logs DIR               puts the programs' output in DIR and leaves it there
#   --markdown FILE          also writes the tables in Markdown, with the runs' data files and
#                            gnuplot's pictures of them in --plots DIR (FILE's folder/img)
#   --soak-minutes M         with --markdown: a trading day's soak of M minutes after the
#                            series, its table and its memory over time in the report
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/install-deps.sh
build=${ORVANDO_BUILD_DIR:-build-bench}
cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$build" -j"$(nproc)" --target orvando_bench_driver
exec "$build/bench/orvando_bench_driver" "$@"
