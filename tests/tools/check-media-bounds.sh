#!/usr/bin/env bash
# Runs scripts/make-media.sh against a stand-in for gst-launch-1.0 that hangs on demand, with a
# bound of two seconds: a run that hangs once is run once more and the media are made; a run
# that hangs every time fails the script, which names the command that hung; a run that hangs
# outside the live channel is not run again.
set -uo pipefail

script=${1:?"usage: check-media-bounds.sh MAKE-MEDIA-SCRIPT"}
work=$(mktemp -d "${TMPDIR:-/tmp}/orvando-media-bounds.XXXXXX")
trap 'rm -rf "$work"' EXIT
status=0
fail() { echo "FAIL: $*"; status=1; }
pass() { echo "ok: $*"; }

# The stand-in writes the files the pipeline names (location=, playlist-location=), or, for the
# pipeline whose sink is named in $work/hang, sleeps for good as many times as $work/hangs says.
mkdir -p "$work/bin"
cat >"$work/bin/gst-launch-1.0" <<'FAKE'
#!/usr/bin/env bash
echo "$*" >>"$WORK/calls"
if [ -f "$WORK/hang" ] && [[ " $* " == *" $(cat "$WORK/hang") "* ]]; then
  left=$(cat "$WORK/hangs")
  if [ "$left" -gt 0 ]; then
    echo $((left - 1)) >"$WORK/hangs"
    exec sleep 600
  fi
fi
for argument in "$@"; do
  case $argument in
    location=* | playlist-location=*)
      file=${argument#*location=}
      touch "${file//%05d/00000}"
      ;;
  esac
done
FAKE
chmod +x "$work/bin/gst-launch-1.0"

# make-media.sh with the stand-in first on PATH; prints its standard error to $work/err.
run() {
  rm -f "$work/calls"
  rm -rf "$work/out"
  WORK="$work" PATH="$work/bin:$PATH" ORVANDO_MEDIA_BOUND_SECONDS=2 \
    timeout --signal=KILL 30 bash "$script" "$work/out" 2>"$work/err"
}
calls() { [ -f "$work/calls" ] && wc -l <"$work/calls" || echo 0; }

echo hlssink2 >"$work/hang"
echo 1 >"$work/hangs"
if run && [ -f "$work/out/directo/directo.m3u8" ] && [ -f "$work/out/tv.webm" ]; then
  pass "a live-channel run that hangs once is run once more: $(calls) runs"
else
  fail "a live-channel run that hung once did not lead to the media (status $?): $(cat "$work/err")"
fi
[ "$(calls)" -eq 4 ] || fail "$(calls) runs of gst-launch-1.0, not 3 and 1 again"

echo 2 >"$work/hangs"
run
code=$?
if [ $code -ne 0 ] && [ $code -ne 137 ] && grep -q 'timed out after 2 s: gst-launch-1.0 .*hlssink2' "$work/err"; then
  pass "a live-channel run that hangs twice fails the script, naming it"
else
  fail "a live-channel run that hung twice: status $code, error output: $(cat "$work/err")"
fi

echo webmmux >"$work/hang"
echo 2 >"$work/hangs"
run
code=$?
if [ $code -ne 0 ] && [ $code -ne 137 ] && grep -q 'timed out after 2 s: gst-launch-1.0 .*webmmux' "$work/err" \
  && [ "$(calls)" -eq 1 ]; then
  pass "another run that hangs fails the script at once, naming it"
else
  fail "a television run that hung: status $code after $(calls) runs, error output: $(cat "$work/err")"
fi

exit $status
