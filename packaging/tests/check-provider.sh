#!/usr/bin/env bash
# One provider everywhere: builds the package from the build tree, unpacks it, and compares the
# provider named by the credits dialog (read off its table by a small program) and by every file
# of the package (copyright file, metadata, changelog, maintainer field) with the one identity
# the build defines. Any other e-mail address in the package's texts is a second identity.
set -uo pipefail

build_dir="" app_id="" name="" place="" email="" credits_tool=""
while [ $# -gt 0 ]; do
  case "$1" in
    --build-dir) build_dir=$2 ;;
    --app-id) app_id=$2 ;;
    --name) name=$2 ;;
    --place) place=$2 ;;
    --email) email=$2 ;;
    --credits-tool) credits_tool=$2 ;;
    *) echo "unknown argument $1" >&2; exit 2 ;;
  esac
  shift 2
done

checks="provider"
source "$(dirname "${BASH_SOURCE[0]}")/checks.sh"
# Compares what a file says with what it should say.
same() {
  local what=$1 seen=$2 expected=$3
  if [ "$seen" = "$expected" ]; then pass "$what: $seen"; else fail "$what is '$seen', not '$expected'"; fi
}

bound_tools 600 cmake
bound_tools 300 cpack
bound_tools 120 dpkg dpkg-deb

work=$(mktemp -d "${TMPDIR:-/tmp}/orvando-provider.XXXXXX")
trap 'rm -rf "$work"' EXIT

echo "== the identity the build defines"
echo "$name / $place / $email"
[[ "$place" =~ ^[^\ ].*[^\ ]\ -\ [^\ ].*[^\ ]\ -\ [^\ ].*[^\ ]$ ]] \
  || fail "the place '$place' is not town - province - country"
[[ "$email" =~ ^[^@\ ]+@[^@\ ]+$ ]] || fail "'$email' is no e-mail address"

echo "== the credits dialog"
if ! mapfile -t lines < <(bounded 30 "$credits_tool"); then fail "$credits_tool did not run"; finish; fi
same "the dialog's name (Label1)" "${lines[0]-}" "$name"
same "the dialog's place (Label5)" "${lines[1]-}" "$place"
same "the dialog's address (Label2)" "${lines[2]-}" "$email"

echo "== cpack -G DEB"
if ! cmake --build "$build_dir" --parallel "$(nproc)" >"$work/build.log" 2>&1; then
  tail -n 40 "$work/build.log"
  fail "the build tree does not build"
  finish
fi
if ! cpack -G DEB --config "$build_dir/CPackConfig.cmake" -B "$work/out" >"$work/cpack.log" 2>&1; then
  cat "$work/cpack.log"
  fail "cpack did not build the package"
  finish
fi
deb=$(ls "$work"/out/*.deb 2>/dev/null | head -n 1)
[ -n "$deb" ] || { fail "cpack made no package"; finish; }
root="$work/root"
dpkg -x "$deb" "$root" || { fail "dpkg -x failed"; finish; }

same "the package's Maintainer" "$(dpkg-deb --field "$deb" Maintainer)" "$name <$email>"

echo "== the copyright file"
copyright="$root/usr/share/doc/$(dpkg-deb --field "$deb" Package)/copyright"
if [ -f "$copyright" ]; then
  same "its Upstream-Contact" "$(sed -n 's/^Upstream-Contact: //p' "$copyright")" "$name <$email>"
  same "its Comment" "$(sed -n 's/^Comment: //p' "$copyright")" "$name, $place."
  holders=$(sed -n 's/^Copyright: [0-9]\{4\}\(-[0-9]\{4\}\)\? //p' "$copyright" | sort -u)
  [ -n "$holders" ] || fail "the copyright file names no holder"
  same "its copyright holders" "$holders" "$name"
  [ "$(grep -c '^Copyright:' "$copyright")" -eq "$(grep -c '^Files:' "$copyright")" ] \
    || fail "a Files paragraph has no Copyright line of the form 'year holder'"
else
  fail "the package has no copyright file"
fi

echo "== the metadata"
metainfo="$root/usr/share/metainfo/$app_id.metainfo.xml"
if [ -f "$metainfo" ]; then
  same "its developer_name" "$(sed -n 's:^ *<developer_name>\(.*\)</developer_name>$:\1:p' "$metainfo")" "$name"
  same "its update_contact" "$(sed -n 's:^ *<update_contact>\(.*\)</update_contact>$:\1:p' "$metainfo")" "$email"
  same "its copyright comment" "$(sed -n 's/^<!-- Copyright [0-9]\{4\} \(.*\) -->$/\1/p' "$metainfo")" \
    "$name, $place"
else
  fail "the package has no $app_id.metainfo.xml"
fi

echo "== the changelog"
changelog="$root/usr/share/doc/$(dpkg-deb --field "$deb" Package)/changelog.gz"
if [ -f "$changelog" ]; then
  signers=$(zcat "$changelog" | sed -n 's/^ -- \(.*>\)  .*$/\1/p' | sort -u)
  same "its entries' signer" "$signers" "$name <$email>"
else
  fail "the package has no changelog.gz"
fi

echo "== e-mail addresses in the package's texts"
others=$(cd "$root" && find . -type f \( -name '*.gz' -exec zcat {} \; -o ! -name '*.png' -exec cat {} \; \) \
  2>/dev/null | grep -aoE '[A-Za-z0-9._%+-]+@[A-Za-z0-9.-]+\.[A-Za-z]{2,}' | sort -u | grep -vxF "$email")
control=$(dpkg-deb --field "$deb" | grep -aoE '[A-Za-z0-9._%+-]+@[A-Za-z0-9.-]+\.[A-Za-z]{2,}' | sort -u | grep -vxF "$email")
if [ -z "$others$control" ]; then
  pass "only $email"
else
  fail "other addresses: $(sort -u <<<"$others"$'\n'"$control" | sed '/^$/d' | tr '\n' ' ')"
fi

finish
