#!/usr/bin/env bash
# Renders the icon's PNG sizes from the SVG (needs rsvg-convert, package librsvg2-bin).
# The PNGs are kept in the repository, so a build needs no SVG renderer.
set -euo pipefail
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
for size in 16 24 32 48 64 128 256; do
  mkdir -p "$here/icons/${size}x${size}"
  rsvg-convert -w "$size" -h "$size" "$here/org.quenlor.Quenlor.svg" -o "$here/icons/${size}x${size}/org.quenlor.Quenlor.png"
done
