#!/usr/bin/env bash
# Builds the Debian package from the build tree with cpack, unpacks it into an empty folder
# (nothing is installed on the system), checks its control fields and files, starts the
# unpacked program on a virtual display of its own until its main window shows, and runs
# lintian on the package, which must report no error.
set -uo pipefail

build_dir="" package="" version="" app_id="" executable="" wm_class="" site_root="" site_server=""
while [ $# -gt 0 ]; do
  case "$1" in
    --build-dir) build_dir=$2 ;;
    --package) package=$2 ;;
    --version) version=$2 ;;
    --app-id) app_id=$2 ;;
    --executable) executable=$2 ;;
    --wm-class) wm_class=$2 ;;
    --site-root) site_root=$2 ;;
    --site-server) site_server=$2 ;;
    *) echo "unknown argument $1" >&2; exit 2 ;;
  esac
  shift 2
done

checks="package"
source "$(dirname "${BASH_SOURCE[0]}")/checks.sh"

for tool in cpack dpkg dpkg-deb lintian file Xvfb openbox xdotool xprop; do
  command -v "$tool" >/dev/null || { echo "FAIL: $tool is not installed"; exit 1; }
done
# The servers (Xvfb, openbox, the site, the program) run until the end and are stopped there.
bound_tools 600 cmake
bound_tools 300 cpack lintian
bound_tools 120 appstreamcli desktop-file-validate dpkg dpkg-deb
bound_tools 30 file ldd xdotool xprop

make_work package

# The package holds what the build tree holds: bring it up to date first (a no-op when the
# whole build has just run).
echo "== cmake --build $build_dir"
if ! cmake --build "$build_dir" --parallel "$(nproc)" >"$work/build.log" 2>&1; then
  tail -n 40 "$work/build.log"
  fail "the build tree does not build"
  finish
fi

echo "== cpack -G DEB"
if ! cpack -G DEB --config "$build_dir/CPackConfig.cmake" -B "$work/out" >"$work/cpack.log" 2>&1; then
  cat "$work/cpack.log"
  fail "cpack did not build the package"
  finish
fi
arch=$(dpkg --print-architecture)
deb="$work/out/${package}_${version}_${arch}.deb"
if [ ! -f "$deb" ]; then
  ls -l "$work/out"
  fail "no package named $(basename "$deb")"
  finish
fi
pass "built $(basename "$deb")"

echo "== control fields"
dpkg-deb --field "$deb"
field() { dpkg-deb --field "$deb" "$1"; }
[ "$(field Package)" = "$package" ] || fail "Package is '$(field Package)'"
[ "$(field Version)" = "$version" ] || fail "Version is '$(field Version)', not $version"
[ "$(field Architecture)" = "$arch" ] || fail "Architecture is '$(field Architecture)', not $arch"
[ "$(field Section)" = "web" ] || fail "Section is '$(field Section)', not web"
[[ "$(field Maintainer)" =~ ^[^\<]+\ \<[^@\>]+@[a-z0-9.-]+\.example\>$ ]] \
  || fail "Maintainer '$(field Maintainer)' is not a name and an address on .example"
depends=$(field Depends)
# The dependencies are read off the linked libraries, each with the version it needs.
for library in libgtkmm-3.0-1v5 libwebkit2gtk-4.1-0 libgtk-3-0 libglib2.0-0 libc6 libstdc++6; do
  pattern=$(sed 's/[.+]/\\&/g' <<<"$library")
  grep -qE "(^|, )$pattern \(>= [^)]+\)(,|$)" <<<"$depends" || fail "Depends lacks a versioned $library"
done
description=$(field Description)
grep -q 'Its interface is in Spanish' <<<"$description" || fail "Description lacks its English text"
grep -q 'Mininavegador web' <<<"$description" || fail "Description lacks its Spanish text"

echo "== unpacking into $work/root"
root="$work/root"
mkdir -p "$root"
dpkg -x "$deb" "$root" || { fail "dpkg -x failed"; finish; }
(cd "$root" && find . ! -type d | sort)

expect_file() {
  if [ -f "$root/$1" ]; then pass "$1"; else fail "$1 is missing"; fi
}
bin="$root/usr/bin/$executable"
expect_file "usr/bin/$executable"
# One executable and nothing of the program's in a library folder.
own_libraries=$(cd "$root" && find . -path './usr/lib*' -name '*.so*' ! -type d)
[ -z "$own_libraries" ] || fail "the package ships libraries of its own: $own_libraries"
expect_file "usr/share/applications/$app_id.desktop"
expect_file "usr/share/metainfo/$app_id.metainfo.xml"
expect_file "usr/share/man/man1/orvando.1.gz"
expect_file "usr/share/man/es/man1/orvando.1.gz"
expect_file "usr/share/doc/$package/copyright"
expect_file "usr/share/doc/$package/changelog.gz"
for size in 32 48 128; do
  icon="usr/share/icons/hicolor/${size}x${size}/apps/$app_id.png"
  expect_file "$icon"
  [ -f "$root/$icon" ] && { file -b "$root/$icon" | grep -q "^PNG image data, $size x $size," \
    || fail "$icon is not a ${size}x${size} PNG: $(file -b "$root/$icon")"; }
done
expect_file "usr/share/icons/hicolor/scalable/apps/$app_id.svg"
file -b "$root/usr/share/icons/hicolor/scalable/apps/$app_id.svg" 2>/dev/null | grep -q SVG \
  || fail "the scalable icon is not an SVG"
stray=$(cd "$root" && find . ! -type d ! -path './usr/*')
[ -z "$stray" ] || fail "files outside /usr: $stray"

if [ -x "$bin" ]; then
  file -b "$bin" | grep -q 'ELF.*, stripped' || fail "the executable is not stripped: $(file -b "$bin")"
  missing=$(ldd "$bin" | grep 'not found')
  [ -z "$missing" ] || fail "unresolved libraries: $missing"
else
  fail "usr/bin/$executable is not executable"
fi
desktop="$root/usr/share/applications/$app_id.desktop"
[ -f "$desktop" ] && { desktop-file-validate "$desktop" || fail "desktop-file-validate rejects the installed entry"; }
echo "== appstreamcli validate-tree"
appstreamcli validate-tree --no-net "$root" || fail "appstreamcli rejects the unpacked tree"

# The unpacked program on a display of its own, with a window manager.
echo "== starting $bin"
site_note="the site root $site_root does not resolve here: the home page fails to load"
if [ -n "$site_server" ]; then
  port=${site_root##*:}
  start_site "$site_server" "$port" \
    || fail "the sample site did not start on port $port: $(cat "$work/site.log")"
  site_note="the sample site is served on $site_root"
fi
echo "($site_note)"

start_display || { fail "Xvfb did not start: $(cat "$work/xvfb.log")"; finish; }
start_program "$bin"
if [ -n "$window" ]; then
  pass "main window 'Orvando v1.0' shown after $shown_after s"
  class=$(xprop -id "$window" WM_CLASS | sed -n 's/.*", "\([^"]*\)"$/\1/p')
  entry_class=$(sed -n 's/^StartupWMClass=//p' "$desktop")
  [ "$class" = "$entry_class" ] || fail "window class '$class' is not the entry's StartupWMClass '$entry_class'"
  kill -0 "$app" 2>/dev/null || fail "the program ended after showing its window"
else
  cat "$work/app.log"
  if kill -0 "$app" 2>/dev/null; then fail "no main window within 45 s"; else fail "the program ended without a main window"; fi
fi
kill "$app" 2>/dev/null
wait "$app" 2>/dev/null

echo "== lintian $(basename "$deb")"
lintian --fail-on error --display-info --tag-display-limit 0 "$deb"
status=$?
[ $status -eq 0 ] || fail "lintian reports errors (exit $status)"
[ $status -eq 0 ] && pass "lintian reports no error"

finish
