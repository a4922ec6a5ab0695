#!/usr/bin/env bash
# Pictures of the windows on the demo device, written to docs/screenshots/*.png.
# Runs the windows on a virtual X display (Xvfb, installed when missing), or on Qt's
# offscreen platform when no X server can be had. QT_SCALE_FACTOR=2 gives pictures at a
# device pixel ratio of 2. Usage: screenshots.sh [OUTPUT_FOLDER]
set -euo pipefail
top=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build=${QUENLOR_BUILD_DIR:-$top/build}
out=${1:-$top/docs/screenshots}
"$top/scripts/build.sh" >/dev/null
demo="$build/screenshot-device"
rm -rf "$demo"
"$build/scripts/demo/quenlor-demo-device" "$demo" >/dev/null
tool="$build/scripts/screens/quenlor-screenshots"
photos="$build/scripts/screens/quenlor-photo-screenshots"

# A virtual display, and a Japanese font for the demo's Japanese titles.
missing=()
command -v xvfb-run >/dev/null 2>&1 || missing+=(xvfb xauth)
dpkg-query -W -f='${Status}' fonts-ipafont-gothic 2>/dev/null | grep -q 'install ok installed' ||
  missing+=(fonts-ipafont-gothic)
if [ ${#missing[@]} -gt 0 ] && command -v apt-get >/dev/null 2>&1; then
  sudo=""
  [ "$(id -u)" -ne 0 ] && sudo="sudo"
  echo "Installing ${missing[*]} ..." >&2
  DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq --no-install-recommends "${missing[@]}" >&2 || true
fi
if command -v xvfb-run >/dev/null 2>&1; then
  QT_QPA_PLATFORM=xcb xvfb-run -a -s "-screen 0 1600x1000x24" "$tool" "$demo" "$out"
  QT_QPA_PLATFORM=xcb xvfb-run -a -s "-screen 0 1600x1000x24" "$photos" "$demo" "$out"
else
  echo "No Xvfb: drawing on the offscreen platform" >&2
  QT_QPA_PLATFORM=offscreen "$tool" "$demo" "$out"
  QT_QPA_PLATFORM=offscreen "$photos" "$demo" "$out"
fi
