#!/usr/bin/env bash
# Renders the program's artwork from its SVG sources into the PNG files the build takes:
# the icon in app/icon/ and the credits dialog's pictures in credits/images/. A change of
# artwork is a change of its source followed by a run of this script; the test suite renders
# the sources again and fails when a PNG no longer matches its source.
#
#   scripts/render_art.sh [output-root]    (default: this source tree)
#   scripts/render_art.sh --check          renders elsewhere and compares, pixel by pixel
#
# librsvg draws; ImageMagick only stores the result: as RGB, RGBA, or on a palette of 16 or 256
# colours. Both outputs are deterministic, so a second run rewrites the same files.
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
source "$root/scripts/bounded.sh"
# Each drawing takes a fraction of a second.
rsvg-convert() { bounded 60 "$(type -P rsvg-convert)" "$@"; }
convert() { bounded 60 "$(type -P convert)" "$@"; }
compare() { bounded 60 "$(type -P compare)" "$@"; }
out=${1:-$root}
if [ "$out" = --check ]; then
  rendered=$(mktemp -d)
  trap 'rm -rf "$rendered"' EXIT
  bash "$0" "$rendered"
  status=0
  for png in $(cd "$rendered" && find . -name '*.png' | sort); do
    # compare prints the number of differing pixels; it exits 2 when it cannot compare.
    differing=$(compare -metric AE "$rendered/$png" "$root/$png" null: 2>&1) || true
    if [ "$differing" != 0 ]; then
      echo "${png#./} does not match its source ($differing): run scripts/render_art.sh" >&2
      status=1
    fi
  done
  [ $status -eq 0 ] && echo "every picture matches its source"
  exit $status
fi

# The standard 16-colour palette of the icon.
palette16=(000000 800000 008000 808000 000080 800080 008080 c0c0c0
           808080 ff0000 00ff00 ffff00 0000ff ff00ff 00ffff ffffff)

# source                        output                              size     depth    crop (left top)
art=(
  "app/icon/orvando-32.svg      app/icon/orvando-32.png             32x32    palette16"
  "app/icon/orvando.svg         app/icon/orvando-48.png             48x48    rgba"
  "app/icon/orvando.svg         app/icon/orvando-128.png            128x128  rgba"
  "credits/images/foto.svg      credits/images/foto-arriba.png      132x131  rgb      0 0"
  "credits/images/foto.svg      credits/images/foto-abajo.png       120x168  rgb      0 -128"
  "credits/images/ok.svg        credits/images/ok.png               32x18    rgb"
  "credits/images/sobre.svg     credits/images/sobre.png            18x18    rgba"
  "credits/images/creditos.svg  credits/images/creditos-16.png      16x16    rgba"
  "credits/images/creditos.svg  credits/images/creditos-16-256.png  16x16    palette256"
)

scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
swatches=()
for c in "${palette16[@]}"; do swatches+=("xc:#$c"); done
convert "${swatches[@]}" +append "$scratch/palette16.png"

# PNG files without the time and date chunks ImageMagick would add.
plain=(-strip -define png:exclude-chunks=date,time)

for row in "${art[@]}"; do
  read -r source output size depth left top <<<"$row"
  width=${size%x*}
  height=${size#*x}
  mkdir -p "$(dirname "$out/$output")"
  drawn="$scratch/drawn.png"
  if [ -n "${left:-}" ]; then
    # A window onto the source: the picture's own size, the source at its own scale.
    rsvg-convert --left="$left" --top="$top" --page-width="$width" --page-height="$height" \
      "$root/$source" -o "$drawn"
  else
    rsvg-convert -w "$width" -h "$height" "$root/$source" -o "$drawn"
  fi
  case $depth in
    rgba) convert "$drawn" "${plain[@]}" "PNG32:$out/$output" ;;
    rgb) convert "$drawn" -background white -alpha remove -alpha off "${plain[@]}" "PNG24:$out/$output" ;;
    palette16 | palette256)
      # Colours mapped without dithering, the alpha channel made all or nothing.
      if [ "$depth" = palette16 ]; then
        colours=(-remap "$scratch/palette16.png") bits=(-define png:bit-depth=4)
      else
        colours=(-colors 256) bits=()
      fi
      convert "$drawn" \( -clone 0 -alpha off +dither "${colours[@]}" \) \
        \( -clone 0 -alpha extract -threshold 50% \) -delete 0 -alpha off \
        -compose CopyOpacity -composite "${bits[@]}" "${plain[@]}" "PNG8:$out/$output" ;;
    *) echo "unknown depth $depth for $output" >&2; exit 1 ;;
  esac
done
