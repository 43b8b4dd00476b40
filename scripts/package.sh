#!/usr/bin/env bash
# Builds the Debian package of Orvando for one site: installs what is missing, compiles a Release
# build without the tests in a build folder of its own, with the site root compiled in, and makes
# the package with cpack. Two runs on the same sources give the same bytes.
#   bash scripts/package.sh [--allow-placeholder] [--build-dir DIR] SITE_ROOT
# SITE_ROOT is the scheme http and the site's host (and port), with no path and no final slash:
# http://forex.example. The placeholder root http://orvando.example, the build's default, leads
# to no site; it is refused unless --allow-placeholder is given.
set -euo pipefail
cd "$(dirname "$0")/.."

placeholder="http://orvando.example"
usage() {
  echo "Uso: bash scripts/package.sh [--allow-placeholder] [--build-dir CARPETA] RAIZ_DEL_SITIO" >&2
  echo "  RAIZ_DEL_SITIO: http:// y el servidor (y puerto), sin ruta ni barra final;" >&2
  echo "  por ejemplo http://forex.example" >&2
  exit 2
}

allow_placeholder=0
build=build-package
root=""
while [ $# -gt 0 ]; do
  case "$1" in
    --allow-placeholder) allow_placeholder=1 ;;
    --build-dir)
      [ $# -ge 2 ] || usage
      build=$2
      shift
      ;;
    -*) echo "Opción desconocida: $1" >&2; usage ;;
    *)
      [ -z "$root" ] || { echo "Sobra un argumento: $1" >&2; usage; }
      root=$1
      ;;
  esac
  shift
done
[ -n "$root" ] || usage

# A host is labels of letters, digits and inner hyphens joined by dots; the port, if any, is
# 1 to 65535.
label='[A-Za-z0-9]([A-Za-z0-9-]*[A-Za-z0-9])?'
if ! [[ "$root" =~ ^http://$label(\.$label)*(:([0-9]{1,5}))?$ ]] \
  || { [ -n "${BASH_REMATCH[5]}" ] && { [ "${BASH_REMATCH[5]}" -lt 1 ] || [ "${BASH_REMATCH[5]}" -gt 65535 ]; }; }; then
  echo "La raíz del sitio «$root» no es http:// seguido de un servidor (y su puerto), sin ruta ni barra final." >&2
  exit 2
fi
if [ "$root" = "$placeholder" ] && [ $allow_placeholder -eq 0 ]; then
  echo "$placeholder es la raíz de ejemplo y no lleva a ningún sitio: dé la raíz del sitio real," >&2
  echo "o --allow-placeholder para empaquetar la de ejemplo a sabiendas." >&2
  exit 2
fi

source scripts/bounded.sh
bounded 1800 bash scripts/install-deps.sh

# The same modes whatever the caller's umask, for the files the build writes and installs.
umask 022
bounded 300 cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=Release -DBUILD_TESTING=OFF \
  -DORVANDO_SITE_ROOT="$root" >/dev/null
bounded 1800 cmake --build "$build" --parallel "${ORVANDO_JOBS:-$(nproc)}"

# Every file time in the package is the release's, as the changelog dates it, unless the caller
# has chosen one.
if [ -z "${SOURCE_DATE_EPOCH:-}" ]; then
  SOURCE_DATE_EPOCH=$(bounded 60 dpkg-parsechangelog -l "$build/packaging/changelog" -S Timestamp)
fi
export SOURCE_DATE_EPOCH

rm -f "$build"/orvando_*.deb
(cd "$build" && bounded 600 cpack -G DEB >cpack.log) || { cat "$build/cpack.log" >&2; exit 1; }
deb=$(ls "$build"/orvando_*.deb)
echo "Paquete para $root: $deb"
