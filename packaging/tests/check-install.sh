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

make_work install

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

start_site "$site_server" "$port" --log "$work/requests.log" \
  || { fail "the sample site did not start: $(cat "$work/site.log")"; finish; }
start_display || { fail "Xvfb did not start: $(cat "$work/xvfb.log")"; finish; }
start_program "$bin" -u DBUS_SESSION_BUS_ADDRESS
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
