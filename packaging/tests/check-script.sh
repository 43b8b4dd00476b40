#!/usr/bin/env bash
# Runs scripts/package.sh as a person would. First the site roots it must refuse, each before it
# builds anything; then the same site packaged twice, in two build folders at different times,
# umasks and time zones, which must give the same bytes: a Release build without tests, lintian
# clean at its pedantic level, a machine-readable copyright file, metadata that AppStream accepts
# without warnings, and the site root in the build, the description, the metadata's home page
# and screenshots. Last, the placeholder root packaged on purpose says so.
set -uo pipefail

script="" site_root="" placeholder="" app_id="" dep5="" python=""
while [ $# -gt 0 ]; do
  case "$1" in
    --script) script=$2 ;;
    --site-root) site_root=$2 ;;
    --placeholder) placeholder=$2 ;;
    --app-id) app_id=$2 ;;
    --dep5-check) dep5=$2 ;;
    --python) python=$2 ;;
    *) echo "unknown argument $1" >&2; exit 2 ;;
  esac
  shift 2
done

checks="package script"
source "$(dirname "${BASH_SOURCE[0]}")/checks.sh"

for tool in cmake cpack dpkg-deb dpkg-parsechangelog lintian appstreamcli readelf ar tar "$python"; do
  command -v "$tool" >/dev/null || { echo "FAIL: $tool is not installed"; exit 1; }
done
# scripts/package.sh bounds its own tools.
bound_tools 300 lintian
bound_tools 120 appstreamcli dpkg dpkg-deb dpkg-parsechangelog readelf ar tar

work=$(mktemp -d "${TMPDIR:-/tmp}/orvando-script.XXXXXX")
trap 'rm -rf "$work"' EXIT
# The builds share the machine with the rest of the suite.
export ORVANDO_JOBS=${ORVANDO_JOBS:-4}

echo "== refused roots"
# expected message fragment | arguments (a row's arguments are split at blanks)
refusals=(
  "Uso:|"
  "raíz de ejemplo|$placeholder"
  "sin ruta ni barra final|${site_root}/"
  "sin ruta ni barra final|${site_root}/forex"
  "sin ruta ni barra final|${site_root/http:/https:}"
  "sin ruta ni barra final|${site_root#http://}"
  "sin ruta ni barra final|${site_root}:0"
  "sin ruta ni barra final|${site_root}:65536"
  "sin ruta ni barra final|http://-forex.example"
  "sin ruta ni barra final|http://forex..example"
  "Sobra un argumento|$site_root $site_root"
  "Uso:|--allow-placeholder"
  "Opción desconocida|--placeholder $placeholder"
  "Uso:|--build-dir"
)
for row in "${refusals[@]}"; do
  expected=${row%%|*}
  read -r -a arguments <<<"${row#*|}"
  refused="$work/refused"
  bash "$script" --build-dir "$refused" "${arguments[@]}" >"$work/out" 2>"$work/err"
  status=$?
  if [ $status -ne 2 ]; then
    fail "'${arguments[*]}' ended with status $status, not 2: $(cat "$work/err")"
  elif ! grep -qF "$expected" "$work/err"; then
    fail "'${arguments[*]}' was refused without '$expected': $(cat "$work/err")"
  elif [ -e "$refused" ]; then
    fail "'${arguments[*]}' was refused after making its build folder"
  else
    pass "'${arguments[*]}' refused: $(head -n 1 "$work/err")"
  fi
  rm -rf "$refused"
done

# Runs the script for a root in a build folder; prints the package's path.
package() {
  local build=$1 log=$2
  shift 2
  if ! bash "$script" --build-dir "$build" "$@" >"$log" 2>&1; then
    tail -n 40 "$log" >&2
    return 1
  fi
  sed -n 's/^Paquete para [^ ]*: //p' "$log" | tail -n 1
}

echo "== packaging $site_root twice"
first=$(umask 022 && TZ=UTC package "$work/first" "$work/first.log" "$site_root") \
  || { fail "the first run failed"; finish; }
sleep 2
second=$(umask 002 && TZ=Pacific/Kiritimati package "$work/second" "$work/second.log" "$site_root") \
  || { fail "the second run failed"; finish; }
[ -f "$first" ] && [ -f "$second" ] || { fail "the runs named no package: '$first' '$second'"; finish; }
pass "packages $first and $second"
if cmp "$first" "$second"; then
  pass "the two packages are the same bytes ($(sha256sum <"$first" | cut -c1-16))"
else
  fail "the two packages differ"
  command -v diffoscope >/dev/null && diffoscope "$first" "$second" | head -n 60
fi

echo "== the build"
cache="$work/first/CMakeCache.txt"
grep -qx 'CMAKE_BUILD_TYPE:STRING=Release' "$cache" || fail "the build type is $(grep '^CMAKE_BUILD_TYPE:' "$cache")"
grep -qx 'BUILD_TESTING:BOOL=OFF' "$cache" || fail "BUILD_TESTING is $(grep '^BUILD_TESTING:' "$cache")"
grep -qx "ORVANDO_SITE_ROOT:STRING=$site_root" "$cache" || fail "the site root is $(grep '^ORVANDO_SITE_ROOT:' "$cache")"
tests=$(cd "$work/first" && ctest -N | sed -n 's/^Total Tests: //p')
[ "$tests" = "0" ] || fail "the package's build has tests: ctest -N says '$tests'"
[ ! -e "$work/first/tests" ] || fail "the package's build has a tests folder"
pass "Release, no tests, built for $site_root"

echo "== file times"
epoch=$(dpkg-parsechangelog -l "$work/first/packaging/changelog" -S Timestamp)
stamp=$(TZ=UTC date -d "@$epoch" '+%F %T')
times=$(dpkg-deb --fsys-tarfile "$first" | TZ=UTC tar -tv --full-time | awk '{print $4, $5}' | sort -u)
[ "$times" = "$stamp" ] || fail "the files are dated [$times], not $stamp"
members=$(TZ=UTC ar tv "$first" | awk '{print $4, $5, $6, $7}' | sort -u)
[ "$members" = "$(TZ=UTC LC_ALL=C date -d "@$epoch" '+%b %e %H:%M %Y' | tr -s ' ')" ] \
  || fail "the archive's members are dated [$members]"
pass "every file dated $stamp, the changelog's"

echo "== lintian --pedantic"
lintian --pedantic --display-info --display-experimental --tag-display-limit 0 \
  --fail-on error,warning,info,pedantic,experimental "$first" >"$work/lintian" 2>&1
status=$?
cat "$work/lintian"
if [ $status -ne 0 ] || grep -qE '^[EWIPXO]: ' "$work/lintian"; then
  fail "lintian reports tags (exit $status)"
else
  pass "lintian reports nothing"
fi

echo "== the package's files"
root="$work/root"
dpkg -x "$first" "$root" || { fail "dpkg -x failed"; finish; }
bin="$root/usr/bin/orvando"
sections=$(readelf -SW "$bin" | grep -oE ' \.(comment|note) ')
if [ -z "$sections" ]; then pass "no .comment or .note section in the program"; else fail "the program keeps its$sections section(s)"; fi
copyright="$root/usr/share/doc/orvando/copyright"
bounded 60 "$python" "$dep5" "$copyright" || fail "the copyright file is not machine-readable"

echo "== the site root in the description and the metadata"
description=$(dpkg-deb --field "$first" Description)
grep -qF "$site_root." <<<"$description" || fail "the description does not name $site_root"
! grep -qi 'placeholder\|de ejemplo' <<<"$description" || fail "a real site's description speaks of a placeholder"
[ "$(dpkg-deb --field "$first" Homepage)" = "$site_root/" ] \
  || fail "the package's Homepage is '$(dpkg-deb --field "$first" Homepage)', not $site_root/"
metainfo="$root/usr/share/metainfo/$app_id.metainfo.xml"
appstreamcli validate --pedantic --no-net --explain "$metainfo" >"$work/appstream" 2>&1
status=$?
cat "$work/appstream"
if [ $status -ne 0 ] || grep -qE '^[EW]: ' "$work/appstream"; then
  fail "appstreamcli reports errors or warnings on the metadata (exit $status)"
else
  pass "appstreamcli validate --pedantic: no error, no warning"
fi
homepage=$(sed -n 's:.*<url type="homepage">\([^<]*\)</url>.*:\1:p' "$metainfo")
[ "$homepage" = "$site_root/" ] || fail "the metadata's home page is '$homepage', not $site_root/"
mapfile -t shots < <(sed -n 's:.*<image [^>]*>\([^<]*\)</image>.*:\1:p' "$metainfo")
[ ${#shots[@]} -gt 0 ] || fail "the metadata names no screenshot"
for shot in "${shots[@]}"; do
  [[ "$shot" == "$site_root/"* ]] || fail "screenshot $shot is not on $site_root"
done
grep -qF "${site_root#http://}" <(sed -n '/<description>/,/<\/description>/p' "$metainfo") \
  || fail "the metadata's description does not name the site ${site_root#http://}"
pass "site root named: description, home page, screenshots ${shots[*]}"

echo "== the placeholder, on purpose"
placeholder_deb=$(package "$work/first" "$work/placeholder.log" --allow-placeholder "$placeholder") \
  || { fail "the placeholder was refused with --allow-placeholder"; finish; }
said=$failures
description=$(dpkg-deb --field "$placeholder_deb" Description)
grep -qF "placeholder site root $placeholder," <<<"$description" \
  && grep -qF "raíz de ejemplo $placeholder," <<<"$description" \
  || fail "the placeholder's description does not say it is one: $description"
placeholder_metainfo=$(dpkg-deb --fsys-tarfile "$placeholder_deb" | tar -xO "./usr/share/metainfo/$app_id.metainfo.xml")
grep -qF "placeholder site ${placeholder#http://}," <<<"$placeholder_metainfo" \
  && grep -qF "sitio de ejemplo ${placeholder#http://}," <<<"$placeholder_metainfo" \
  || fail "the placeholder's metadata does not say it is one"
[ $failures -eq $said ] && pass "the placeholder package says what it is"

finish
