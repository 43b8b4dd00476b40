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
