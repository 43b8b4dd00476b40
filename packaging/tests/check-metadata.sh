#!/usr/bin/env bash
# Checks the configured desktop entry and AppStream metadata: both validators accept them
# (AppStream's at its pedantic level, without a warning), and they agree with each other, with
# the project version, the Debian changelog, the screenshot files and the site root, whose site
# is the home page and holds the screenshots.
set -uo pipefail

desktop="" metainfo="" version="" release_date="" executable="" screenshots="" changelog="" site_root=""
while [ $# -gt 0 ]; do
  case "$1" in
    --desktop) desktop=$2 ;;
    --metainfo) metainfo=$2 ;;
    --version) version=$2 ;;
    --release-date) release_date=$2 ;;
    --executable) executable=$2 ;;
    --screenshots) screenshots=$2 ;;
    --changelog) changelog=$2 ;;
    --site-root) site_root=$2 ;;
    *) echo "unknown argument $1" >&2; exit 2 ;;
  esac
  shift 2
done

checks="metadata"
source "$(dirname "${BASH_SOURCE[0]}")/checks.sh"

# The value of a key in the [Desktop Entry] group.
desktop_key() {
  sed -n '/^\[Desktop Entry\]/,/^\[/{s/^'"$1"'=//p}' "$desktop"
}
# The text of every element with this name on its own line, in order.
xml_text() {
  sed -n 's:^ *<'"$1"'\( [^>]*\)\?>\([^<]*\)</'"$1"'>$:\2:p' "$metainfo"
}

for tool in desktop-file-validate appstreamcli file; do
  command -v "$tool" >/dev/null || { echo "FAIL: $tool is not installed"; exit 1; }
done
bound_tools 120 desktop-file-validate appstreamcli file

echo "== desktop-file-validate $desktop"
out=$(desktop-file-validate "$desktop" 2>&1)
status=$?
[ -n "$out" ] && echo "$out"
if [ $status -ne 0 ] || grep -qE '(error|warning):' <<<"$out"; then
  fail "desktop-file-validate rejects the desktop entry"
else
  pass "desktop-file-validate accepts the desktop entry"
fi

echo "== appstreamcli validate --pedantic --no-net $metainfo"
out=$(appstreamcli validate --pedantic --no-net --explain "$metainfo" 2>&1)
status=$?
echo "$out"
if [ $status -ne 0 ] || grep -qE '^[EW]: ' <<<"$out"; then
  fail "appstreamcli rejects the metadata or warns about it"
else
  pass "appstreamcli accepts the metadata without warnings"
fi

id=$(xml_text id)
desktop_id=$(basename "$desktop")
[ "$(basename "$metainfo")" = "$id.metainfo.xml" ] \
  || fail "metadata file $(basename "$metainfo") is not named after its id $id"
[ "$desktop_id" = "$id.desktop" ] || fail "desktop entry $desktop_id is not named after the id $id"
launchable=$(sed -n 's:.*<launchable type="desktop-id">\([^<]*\)</launchable>.*:\1:p' "$metainfo")
[ "$launchable" = "$desktop_id" ] || fail "metadata launches '$launchable', the entry is $desktop_id"
[ "$(desktop_key Icon)" = "$id" ] || fail "desktop entry Icon '$(desktop_key Icon)' is not the id $id"
[ "$(xml_text icon)" = "$id" ] || fail "metadata icon '$(xml_text icon)' is not the id $id"
[ "$(desktop_key Exec)" = "$executable" ] || fail "desktop entry Exec '$(desktop_key Exec)' is not $executable"
[ "$(desktop_key TryExec)" = "$executable" ] || fail "desktop entry TryExec '$(desktop_key TryExec)' is not $executable"
[ "$(xml_text binary)" = "$executable" ] || fail "metadata provides binary '$(xml_text binary)', not $executable"
pass "ids, icon and executable names checked"

homepage=$(sed -n 's:.*<url type="homepage">\([^<]*\)</url>.*:\1:p' "$metainfo")
[ "$homepage" = "$site_root/" ] || fail "the home page is '$homepage', not the site's $site_root/"

# The categories the software centre files the program under are the menu's.
menu_categories=$(desktop_key Categories | tr ';' '\n' | sed '/^$/d')
centre_categories=$(xml_text category)
[ -n "$menu_categories" ] || fail "desktop entry has no categories"
[ "$menu_categories" = "$centre_categories" ] \
  || fail "categories differ: desktop entry [$menu_categories], metadata [$centre_categories]"

# Spanish texts beside the English defaults.
grep -q '^Comment\[es\]=.' "$desktop" || fail "desktop entry has no Spanish comment"
grep -q '^Comment=.' "$desktop" || fail "desktop entry has no default comment"
grep -q '<summary xml:lang="es">' "$metainfo" || fail "metadata has no Spanish summary"
grep -q '<p xml:lang="es">' "$metainfo" || fail "metadata has no Spanish description"
grep -qE '<lang( [^>]*)?>es[-_]ES</lang>' "$metainfo" || fail "metadata does not declare es-ES"

# The newest release is this version, dated as the changelog's newest entry.
release=$(grep -m1 -o '<release [^>]*>' "$metainfo")
release_version=$(sed -n 's/.* version="\([^"]*\)".*/\1/p' <<<"$release")
release_day=$(sed -n 's/.* date="\([^"]*\)".*/\1/p' <<<"$release")
[ "$release_version" = "$version" ] || fail "newest release is '$release_version', the project is $version"
[ "$release_day" = "$release_date" ] || fail "newest release is dated '$release_day', not $release_date"
changelog_version=$(sed -n '1s/^[^ ]* (\([^)]*\)).*/\1/p' "$changelog")
[ "$changelog_version" = "$version" ] || fail "changelog's newest entry is '$changelog_version', not $version"
changelog_stamp=$(sed -n 's/^ -- .*>  \(.*\)$/\1/p' "$changelog" | head -n 1)
changelog_day=$(date -u -d "$changelog_stamp" +%F 2>/dev/null)
[ "$changelog_day" = "$release_day" ] || fail "changelog is dated '$changelog_stamp', the release $release_day"
pass "version $release_version of $release_day"

# Every screenshot named by the metadata is a file of ours of the stated size, and every
# file is named.
mapfile -t images < <(grep -o '<image [^>]*>[^<]*</image>' "$metainfo")
[ ${#images[@]} -ge 2 ] || fail "metadata names ${#images[@]} screenshots, fewer than two"
named=()
for image in "${images[@]}"; do
  url=$(sed 's:.*>\([^<]*\)</image>:\1:' <<<"$image")
  width=$(sed -n 's/.* width="\([0-9]*\)".*/\1/p' <<<"$image")
  height=$(sed -n 's/.* height="\([0-9]*\)".*/\1/p' <<<"$image")
  name=${url##*/}
  named+=("$name")
  [[ "$url" == "$site_root/"* ]] || fail "screenshot URL $url is not on the site $site_root"
  shot="$screenshots/$name"
  if [ ! -f "$shot" ]; then
    fail "screenshot $name is not in $screenshots"
    continue
  fi
  size=$(file -b "$shot" | sed -n 's/^PNG image data, \([0-9]*\) x \([0-9]*\),.*/\1x\2/p')
  [ "$size" = "${width}x${height}" ] || fail "$name is ${size:-not a PNG}, the metadata says ${width}x${height}"
done
for shot in "$screenshots"/*.png; do
  printf '%s\n' "${named[@]}" | grep -qxF "$(basename "$shot")" || fail "$(basename "$shot") is named by no screenshot"
done
pass "screenshots checked: ${named[*]}"

finish
