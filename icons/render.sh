#!/usr/bin/env bash
# Renders the PNG sizes of the application icon from its SVG (needs
# rsvg-convert from librsvg2-bin). The PNGs are kept in the repository, so
# building never needs this.
set -euo pipefail
cd "$(dirname "$0")/hicolor"
for s in 16 22 24 32 48 64 128 256 512; do
  mkdir -p "${s}x${s}/apps"
  rsvg-convert -w "$s" -h "$s" scalable/apps/lt.brindle.tarnbell.svg -o "${s}x${s}/apps/lt.brindle.tarnbell.png"
done
