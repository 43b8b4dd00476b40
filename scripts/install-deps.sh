#!/usr/bin/env bash
# Installs the Debian packages the program, its tests and its demo need; does nothing when
# they are all there already.
set -euo pipefail

packages=(
  build-essential cmake pkg-config
  libgtkmm-3.0-dev libwebkit2gtk-4.1-dev
  libgtest-dev libcpp-httplib-dev
  libgl1-mesa-dri xvfb xauth openbox xdotool x11-utils imagemagick
  fonts-dejavu-core fonts-liberation2
  desktop-file-utils appstream lintian dpkg-dev file
)

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0

sudo=""
[ "$(id -u)" -eq 0 ] || sudo="sudo"
echo "Instalando: ${missing[*]}"
$sudo apt-get update -q
DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -q --no-install-recommends "${missing[@]}"
