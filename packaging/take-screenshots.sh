#!/usr/bin/env bash
# Takes the screenshots that the software centre shows: the main window and the
# "Calendario Económico" window, with the sample site served on loopback. Builds the program
# for that site in a build folder of its own and writes packaging/screenshots/*.png.
#   bash packaging/take-screenshots.sh [BUILD_DIR]
set -euo pipefail
cd "$(dirname "$0")/.."

build=${1:-${ORVANDO_BUILD_DIR:-build-screenshots}}
port=${ORVANDO_DEMO_PORT:-8642}
out=packaging/screenshots

bash scripts/install-deps.sh
cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DORVANDO_SITE_ROOT="http://127.0.0.1:$port" >/dev/null
cmake --build "$build" -j"$(nproc)" --target orvando orvando-site

pids=()
cleanup() {
  for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
  for pid in "${pids[@]}"; do wait "$pid" 2>/dev/null || true; done
}
trap cleanup EXIT

"$build/tests/support/server/orvando-site" --port "$port" >/dev/null &
pids+=($!)

exec 3< <(Xvfb -displayfd 1 -screen 0 1280x1024x24 -nolisten tcp 2>/dev/null & echo "pid $!")
read -r _ xvfb <&3
read -r number <&3
pids+=("$xvfb")
export DISPLAY=":$number"
openbox --sm-disable >/dev/null 2>&1 &
pids+=($!)
sleep 1

# Waits for a visible window of the program with the given title; prints its id.
wait_window() {
  local title=$1 id=""
  for _ in $(seq 1 300); do
    id=$(xdotool search --all --onlyvisible --pid "$app" --name "$title" 2>/dev/null | head -n 1 || true)
    [ -n "$id" ] && { echo "$id"; return 0; }
    sleep 0.1
  done
  echo "no window titled $title" >&2
  return 1
}

"$build/app/orvando" >/dev/null 2>&1 &
app=$!
pids+=("$app")

main=$(wait_window '^Orvando v1\.0$')
sleep 2
mkdir -p "$out"
import -frame -window "$main" "$out/ventana-principal.png"

# The key goes through the X server as if typed (XTEST): toolkits ignore synthetic key events.
xdotool windowactivate --sync "$main"
xdotool key alt+c
calendar=$(wait_window '^Calendario Económico$')
sleep 2
import -frame -window "$calendar" "$out/calendario-economico.png"
echo "Capturas guardadas en $out"
