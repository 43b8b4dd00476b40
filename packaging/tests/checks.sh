# What every packaging check shares, sourced by each: failures are counted as they come, and
# finish ends the script with its verdict. $checks names what the script checks. Below, what
# the checks that start the program share: their work folder and servers, the sample site, a
# display with a window manager, and the program's start until its main window shows.
failures=0
fail() {
  echo "FAIL: $*"
  failures=$((failures + 1))
}
pass() { echo "ok: $*"; }
finish() {
  if [ $failures -ne 0 ]; then
    echo "$failures check(s) failed"
    exit 1
  fi
  echo "all $checks checks passed"
  exit 0
}

# Every tool a check runs has a time bound: after `bound_tools SECONDS TOOL...` each named tool
# is a function that runs the tool through `bounded` (scripts/bounded.sh), so that a tool that
# hangs fails the check with its command line. Call it after checking that the tools exist.
source "$(dirname "${BASH_SOURCE[0]}")/../../scripts/bounded.sh"
bound_tools() {
  local seconds=$1 tool
  shift
  for tool in "$@"; do
    eval "$tool() { bounded $seconds \"\$(type -P $tool)\" \"\$@\"; }"
  done
}

# A work folder of the check's own in $work, and the servers it starts in $pids: at the exit
# every one of them is stopped and the folder removed. $1 names the folder.
make_work() {
  work=$(mktemp -d "${TMPDIR:-/tmp}/orvando-$1.XXXXXX")
  pids=()
  trap cleanup EXIT
}
cleanup() {
  local pid
  for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null; done
  for pid in "${pids[@]}"; do wait "$pid" 2>/dev/null; done
  rm -rf "$work"
}

# Starts the sample site's server ($1) on port $2, with any further arguments, and waits until
# it serves; its PID is in $site_pid. Fails (status 1) when it does not start.
start_site() {
  local server=$1 port=$2
  shift 2
  "$server" --port "$port" "$@" >"$work/site.log" 2>&1 &
  site_pid=$!
  pids+=("$site_pid")
  for _ in $(seq 1 50); do grep -q Sirviendo "$work/site.log" && return 0; sleep 0.1; done
  grep -q Sirviendo "$work/site.log"
}

# A virtual display of the check's own, with a window manager, as $DISPLAY. Fails (status 1)
# when the X server does not start.
start_display() {
  local xvfb number=""
  exec 3< <(Xvfb -displayfd 1 -screen 0 1280x1024x24 -nolisten tcp 2>"$work/xvfb.log" & echo "pid $!")
  read -r _ xvfb <&3
  pids+=("$xvfb")
  read -r -t 30 number <&3
  [ -n "$number" ] || return 1
  export DISPLAY=":$number"
  openbox --sm-disable >/dev/null 2>&1 &
  pids+=($!)
  for _ in $(seq 1 50); do
    xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q 'window id' && break
    sleep 0.1
  done
}

# Starts the program $1 with fresh home and runtime folders of the check's, nothing of the
# build tree's, any further arguments going to env before it (e.g. -u NAME); its PID is in
# $app. Then waits for its main window, which shows once its home page has loaded or failed
# (the load bound is 30 s): its id is in $window, empty when it did not show within 45 s or the
# program ended first.
start_program() {
  local bin=$1 started
  shift
  mkdir -p "$work/home" "$work/run"
  chmod 700 "$work/run"
  env "$@" HOME="$work/home" XDG_RUNTIME_DIR="$work/run" "$bin" >"$work/app.log" 2>&1 &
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
  shown_after=$((SECONDS - started))
}
