#!/usr/bin/env bash
# Builds the Debian package from a build folder, unpacks it into a temporary
# root and checks that what it installs runs: halvet-image --help, and the
# editor mapping its window under Xvfb. Also validates the desktop entry and
# the AppStream metainfo.
#   scripts/check-package.sh [BUILD_DIR]
source "$(dirname "${BASH_SOURCE[0]}")/common.sh"
build="${1:-$HALVET_BUILD}"
halvet_install desktop-file-utils appstream dpkg-dev

(cd "$build" && cpack -G DEB >/dev/null)
deb=$(ls -t "$build"/halvet_*.deb | head -n 1)
echo "package: $deb"
dpkg-deb -f "$deb" Depends

root=$(mktemp -d)
trap 'rm -rf "$root"' EXIT
dpkg-deb -x "$deb" "$root"

desktop-file-validate "$root"/usr/share/applications/*.desktop
appstreamcli validate --no-net "$root"/usr/share/metainfo/*.metainfo.xml
test -f "$root/usr/share/icons/hicolor/scalable/apps/halvet.svg"
test -f "$root/usr/share/icons/hicolor/48x48/apps/halvet.png"

"$root/usr/bin/halvet-image" --help >/dev/null
echo "installed halvet-image --help: ok"

export HOME="$root/home" NO_AT_BRIDGE=1
mkdir -p "$HOME"
ms=$(halvet_with_display "$build/bench/bench_map_timer" 1 "$root/usr/bin/halvet")
echo "installed editor mapped its window after $ms ms: ok"
