#!/usr/bin/env bash
# Runs the driver's Markdown report on a one-run start-up series without warm-up and a soak of a
# quarter of a minute, and checks that it wrote the Markdown, its data files and its pictures,
# and that the Markdown names each picture: not what the figures say.
#   check_report.sh DRIVER OUTPUT_FOLDER
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/../scripts/bounded.sh"
driver=$1
out=$2
rm -rf "$out"
mkdir -p "$out"
bounded 300 "$driver" --runs 1 --warmup 0 --groups arranque --quiet \
  --markdown "$out/performance.md" --plots "$out/img" --soak-minutes 0.25
status=0
for file in performance.md img/muestras.tsv img/arranque.tsv img/arranque.svg img/jornada.csv \
  img/jornada.svg; do
  if [ ! -s "$out/$file" ]; then
    echo "falta $out/$file" >&2
    status=1
  fi
done
for picture in img/arranque.svg img/jornada.svg; do
  if ! grep -qF "]($picture)" "$out/performance.md"; then
    echo "el informe no enlaza $picture" >&2
    status=1
  fi
done
exit $status
