#!/usr/bin/env bash
# A plain build installed the usual way: configures a build tree of its own for a loopback
# site root on a free port, builds it without the tests, installs it with `cmake --install` into
# an empty DESTDIR, and starts the installed program against the sample site on a virtual
# display until its main window shows the home page.
set -uo pipefail

source_dir="" site_server=""
while [ $# -gt 0 ]; do
  case "$1" in
    --source-dir) source_dir=$2 ;;
    --site-server) site_server=$2 ;;
    *) echo "unknown argument $1" >&2; exit 2 ;;
  esac
  shift 2
done

checks="install"
source "$(dirname "${BASH_SOURCE[0]}")/checks.sh"

for tool in cmake Xvfb openbox xdotool xprop python3; do
  command -v "$tool" >/dev/null || { echo "FAIL: $tool is not installed"; exit 1; }
done
bound_tools 900 cmake
bound_tools 30 xdotool xprop python3

work=$(mktemp -d "${TMPDIR:-/tmp}/orvando-install.XXXXXX")
pids=()
cleanup() {
  for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null; done
  for pid in "${pids[@]}"; do wait "$pid" 2>/dev/null; done
  rm -rf "$work"
}
trap cleanup EXIT

port=$(python3 -c 'import socket; s = socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])')
root="http://127.0.0.1:$port"
echo "== cmake -S $source_dir -B $work/build (site root $root)"
if ! cmake -S "$source_dir" -B "$work/build" -DCMAKE_BUILD_TYPE=Release -DBUILD_TESTING=OFF \
    -DORVANDO_SITE_ROOT="$root" >"$work/configure.log" 2>&1; then
  tail -n 40 "$work/configure.log"
  fail "the build tree does not configure"
  finish
fi
echo "== cmake --build $work/build"
if ! cmake --build "$work/build" --parallel "$(nproc)" >"$work/build.log" 2>&1; then
  tail -n 40 "$work/build.log"
  fail "the program does not build"
  finish
fi
echo "== DESTDIR=$work/root cmake --install $work/build --prefix /usr"
if ! DESTDIR="$work/root" cmake --install "$work/build" --prefix /usr >"$work/install.log" 2>&1; then
  cat "$work/install.log"
  fail "cmake --install fails"
  finish
fi
bin="$work/root/usr/bin/orvando"
[ -x "$bin" ] && pass "usr/bin/orvando installed" || { fail "usr/bin/orvando is missing"; finish; }
for file in usr/share/applications/example.orvando.Orvando.desktop usr/share/man/man1/orvando.1.gz; do
  [ -f "$work/root/$file" ] && pass "$file installed" || fail "$file is missing"
done

"$site_server" --port "$port" --log "$work/requests.log" >"$work/site.log" 2>&1 &
site_pid=$!
pids+=("$site_pid")
for _ in $(seq 1 50); do grep -q Sirviendo "$work/site.log" && break; sleep 0.1; done
grep -q Sirviendo "$work/site.log" || { fail "the sample site did not start: $(cat "$work/site.log")"; finish; }

exec 3< <(Xvfb -displayfd 1 -screen 0 1280x1024x24 -nolisten tcp 2>"$work/xvfb.log" & echo "pid $!")
read -r _ xvfb <&3
pids+=("$xvfb")
number=""
read -r -t 30 number <&3
[ -n "$number" ] || { fail "Xvfb did not start: $(cat "$work/xvfb.log")"; finish; }
export DISPLAY=":$number"
openbox --sm-disable >/dev/null 2>&1 &
pids+=($!)
for _ in $(seq 1 50); do xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q 'window id' && break; sleep 0.1; done

mkdir -p "$work/home" "$work/run"
chmod 700 "$work/run"
env -u DBUS_SESSION_BUS_ADDRESS HOME="$work/home" XDG_RUNTIME_DIR="$work/run" "$bin" >"$work/app.log" 2>&1 &
app=$!
pids+=("$app")
window=""
started=$SECONDS
while [ $((SECONDS - started)) -lt 45 ]; do
  window=$(xdotool search --all --onlyvisible --pid "$app" --name '^Orvando v1\.0$' 2>/dev/null | head -n 1)
  [ -n "$window" ] && break
  kill -0 "$app" 2>/dev/null || break
  sleep 0.2
done
if [ -n "$window" ]; then
  pass "the installed program shows its main window"
else
  cat "$work/app.log"
  fail "the installed program shows no main window within 45 s"
fi
kill "$site_pid" 2>/dev/null
wait "$site_pid" 2>/dev/null
grep -qx "/forex/Plimsa/index.html" "$work/requests.log" 2>/dev/null \
  && pass "the installed program asked the site for its home page" \
  || fail "the site was never asked for the home page: $(cat "$work/requests.log" 2>/dev/null)"
kill "$app" 2>/dev/null
wait "$app" 2>/dev/null
finish
