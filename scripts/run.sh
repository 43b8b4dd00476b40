#!/usr/bin/env bash
# Installs what is missing, builds the program for a site root, and starts it. With no site
# root given (ORVANDO_SITE_ROOT), the sample site is served on loopback and the program is
# built for it. Without a display, the program runs on a virtual one and a screenshot of its
# main window is saved instead.
set -euo pipefail
cd "$(dirname "$0")/.."

source scripts/bounded.sh
bash scripts/install-deps.sh
port=${ORVANDO_DEMO_PORT:-8642}
root=${ORVANDO_SITE_ROOT:-http://127.0.0.1:$port}
build=${ORVANDO_BUILD_DIR:-build-demo}
bounded 300 cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DORVANDO_SITE_ROOT="$root" >/dev/null
bounded 3600 cmake --build "$build" -j"$(nproc)" --target orvando orvando-site

pids=()
cleanup() {
  for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
  for pid in "${pids[@]}"; do wait "$pid" 2>/dev/null || true; done
}
trap cleanup EXIT

if [ -z "${ORVANDO_SITE_ROOT:-}" ]; then
  "$build/tests/support/server/orvando-site" --port "$port" &
  pids+=($!)
  sleep 0.5
fi

if [ -n "${DISPLAY:-}" ]; then
  "$build/app/orvando"
  exit $?
fi

# No display: a virtual one, a window manager, the program, and a screenshot.
shot=${ORVANDO_SCREENSHOT:-$PWD/orvando-pantalla.png}
exec 3< <(Xvfb -displayfd 1 -screen 0 1280x1024x24 -nolisten tcp 2>/dev/null & echo "pid $!")
read -r _ xvfb <&3
read -r -t 30 number <&3 || { echo "Xvfb no dio su pantalla en 30 s" >&2; exit 1; }
pids+=("$xvfb")
export DISPLAY=":$number"
openbox --sm-disable >/dev/null 2>&1 &
pids+=($!)
sleep 1
"$build/app/orvando" &
app=$!
pids+=("$app")
for _ in $(seq 1 300); do
  if bounded 10 xdotool search --onlyvisible --name '^Orvando v1\.0$' >/dev/null 2>&1; then break; fi
  sleep 0.1
done
# The engine paints the complete page a moment after the window appears.
sleep 3
window=$(bounded 10 xdotool search --onlyvisible --name '^Orvando v1\.0$' | head -n 1)
bounded 60 import -window root -crop 415x675+0+0 "$shot"
echo "Sin pantalla: Orvando se ejecutó en una pantalla virtual; captura de la ventana principal ($window) en $shot"
