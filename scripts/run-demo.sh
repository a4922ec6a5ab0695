#!/usr/bin/env bash
# The program's main job. With a display, opens the Quenlor window on the connected iPod
# (or on the bundled demo device when none is mounted). Without a display, or with
# --headless, lists the device and copies its media into a folder from the command line.
# Usage: run-demo.sh [--headless] [FOLDER]
set -euo pipefail
top=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build=${QUENLOR_BUILD_DIR:-$top/build}
headless=0
if [ "${1:-}" = "--headless" ]; then
  headless=1
  shift
fi
"$top/scripts/build.sh" >/dev/null
cli="$build/src/cli/quenlor-cli"
gui="$build/src/app/quenlor"
out=${1:-$HOME/Quenlor-demo-copy}

if [ "$headless" = 0 ] && [ -n "${DISPLAY:-}${WAYLAND_DISPLAY:-}" ] && [ -x "$gui" ]; then
  if ! "$cli" list --json >/dev/null 2>&1; then
    demo="$build/demo-device"
    rm -rf "$demo"
    "$build/scripts/demo/quenlor-demo-device" "$demo"
    # The demo folder counts as a removable drive: the window reads it at once.
    export QUENLOR_DEVICE_ROOTS="$demo${QUENLOR_DEVICE_ROOTS:+:$QUENLOR_DEVICE_ROOTS}"
    echo "No iPod is mounted; the window shows the demo device in $demo"
  fi
  exec "$gui"
fi
out=$(realpath -m "$out")
device_args=()
if ! "$cli" list --json >/dev/null 2>&1; then
  demo="$build/demo-device"
  rm -rf "$demo"
  "$build/scripts/demo/quenlor-demo-device" "$demo"
  device_args=(--device "$demo")
  echo "No iPod is mounted; using the demo device in $demo"
fi
echo
"$cli" list "${device_args[@]}"
echo
echo "Copying the ticked music into $out ..."
rc=0
"$cli" copy "${device_args[@]}" --to "$out" || rc=$?
echo
echo "Exporting the photos and the camera roll into $out/Photos ..."
"$cli" photos "${device_args[@]}" || true
"$cli" copy-photos "${device_args[@]}" --to "$out/Photos" --camera || rc=$?
echo
echo "The media went to $out:"
if [ -d "$out" ]; then (cd "$out" && find . -type f | sort | head -n 60); fi
exit "$rc"
