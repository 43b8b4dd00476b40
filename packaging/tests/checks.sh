# What every packaging check shares, sourced by each: failures are counted as they come, and
# finish ends the script with its verdict. $checks names what the script checks.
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
