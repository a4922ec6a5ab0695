#!/usr/bin/env bash
# Installs the desktop component of the build into a scratch prefix, checks that every
# file landed where desktops look for it, and runs the freedesktop validators on them.
# Exit 77 (skipped) when neither desktop-file-validate nor appstreamcli is installed.
set -euo pipefail
build=$1 prefix=$2 id=$3
have_desktop=$(command -v desktop-file-validate || true)
have_appstream=$(command -v appstreamcli || true)
if [ -z "$have_desktop" ] && [ -z "$have_appstream" ]; then
  echo "neither desktop-file-validate nor appstreamcli is installed: skipped"
  exit 77
fi
rm -rf "$prefix"
cmake --install "$build" --prefix "$prefix" --component desktop >/dev/null
share=$prefix/share
for f in applications/$id.desktop metainfo/$id.metainfo.xml icons/hicolor/scalable/apps/$id.svg \
         icons/hicolor/48x48/apps/$id.png icons/hicolor/256x256/apps/$id.png; do
  [ -s "$share/$f" ] || { echo "not installed: $f"; exit 1; }
done
grep -qx "Icon=$id" "$share/applications/$id.desktop" || { echo "the desktop entry names another icon"; exit 1; }
if [ -n "$have_desktop" ]; then
  desktop-file-validate "$share/applications/$id.desktop"
else
  echo "desktop-file-validate is not installed: desktop entry not validated"
fi
if [ -n "$have_appstream" ]; then
  appstreamcli validate --no-net "$share/metainfo/$id.metainfo.xml"
else
  echo "appstreamcli is not installed: metainfo not validated"
fi
