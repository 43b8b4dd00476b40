#!/usr/bin/env bash
# Installs the Debian packages the program, its tests and its demo need; does nothing when
# they are all there already.
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/bounded.sh"

packages=(
  build-essential cmake pkg-config
  libgtkmm-3.0-dev libwebkit2gtk-4.1-dev libgstreamer1.0-dev
  libgtest-dev libcpp-httplib-dev
  libgl1-mesa-dri xvfb xauth openbox xdotool x11-utils imagemagick
  fonts-dejavu-core fonts-liberation2
  desktop-file-utils appstream lintian dpkg-dev file
  python3-debian
  # Desktops: a Wayland compositor with XWayland, session and accessibility buses.
  weston xwayland dbus-daemon at-spi2-core python3-pyatspi python3-gi gir1.2-atspi-2.0
  # GNOME's compositor, run headless, and a screen reader for the accessibility tests.
  mutter orca
  libxfixes-dev libxdo-dev librsvg2-bin
  # Media: a sound server, the media framework's tools and the plugins the pages need.
  pulseaudio pulseaudio-utils gstreamer1.0-tools gstreamer1.0-plugins-base
  gstreamer1.0-plugins-good gstreamer1.0-plugins-bad gstreamer1.0-libav gstreamer1.0-pulseaudio
  libjs-chart.js
  # Other browsers on the same engine, for the benchmarks' second table.
  surf luakit epiphany-browser
  # The pictures of the bench's report, drawn from its data files.
  gnuplot-nox
)

missing=()
for p in "${packages[@]}"; do
  bounded 30 dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0

sudo=""
[ "$(id -u)" -eq 0 ] || sudo="sudo"
echo "Instalando: ${missing[*]}"
bounded 900 $sudo apt-get update -q
DEBIAN_FRONTEND=noninteractive bounded 3600 $sudo apt-get install -y -q --no-install-recommends "${missing[@]}"
