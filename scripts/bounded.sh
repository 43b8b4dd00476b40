#!/usr/bin/env bash
# Sourced by the build's and the tests' scripts: every tool they run gets a time bound, so that a
# tool that hangs fails the step with its command line instead of holding it until CI's limit.
#   bounded SECONDS COMMAND [ARGUMENT...]
# runs the command under coreutils' timeout (the command's whole process group gets SIGTERM at
# the bound, SIGKILL five seconds later) and returns its status; a command stopped at its bound
# returns 124, after its command line has been written to standard error.
bounded() {
  local seconds=$1
  shift
  local status=0
  timeout --kill-after=5 "$seconds" "$@" || status=$?
  if [ "$status" -eq 124 ] || [ "$status" -eq 137 ]; then
    printf 'timed out after %s s:' "$seconds" >&2
    printf ' %q' "$@" >&2
    printf '\n' >&2
    return 124
  fi
  return "$status"
}

# Run as a program rather than sourced (the build's custom commands do so), it is that call:
#   bash scripts/bounded.sh SECONDS COMMAND [ARGUMENT...]
if [ "${BASH_SOURCE[0]}" = "$0" ]; then
  set -u
  bounded "$@"
fi
