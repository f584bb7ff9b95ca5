#!/usr/bin/env bash
# Builds the Debian package from a build folder and checks it: lintian must
# report no error and no warning; the desktop entry, the AppStream metainfo
# and the manual pages must validate; and, unpacked into a temporary root,
# halvet-image must run and the editor must map its window on a private Xvfb.
# Uses nothing from the benchmarks or the tests, so it works in a build folder
# configured with -DHALVET_BUILD_BENCH=OFF -DHALVET_BUILD_TESTS=OFF as well.
#   scripts/check-package.sh [BUILD_DIR]
source "$(dirname "${BASH_SOURCE[0]}")/common.sh"
build="${1:-$HALVET_BUILD}"
halvet_install desktop-file-utils appstream dpkg-dev lintian man-db x11-utils xvfb xauth

cmake --build "$build" -j"$(nproc)"
(cd "$build" && cpack -G DEB >/dev/null)
deb=$(ls -t "$build"/halvet_*.deb | head -n 1)
echo "package: $deb"
dpkg-deb -f "$deb" Depends

# Informational tags (I:) are shown but do not fail the check; overridden
# tags are shown too (O:), so no override goes unseen.
status=0
lintian_out=$(lintian --fail-on error,warning --display-info --show-overrides "$deb" 2>&1) || status=$?
lintian_out=$(grep -v '^running with root privileges is not recommended!$' <<<"$lintian_out" || true)
echo "lintian:${lintian_out:+$'\n'}${lintian_out:- no findings}"
if [ "$status" -ne 0 ] || grep -qE '^[EW]: ' <<<"$lintian_out"; then
  echo "lintian found errors or warnings (exit status $status)" >&2
  exit 1
fi

root=$(mktemp -d)
trap 'rm -rf "$root"' EXIT
dpkg-deb -x "$deb" "$root"

desktop-file-validate "$root"/usr/share/applications/*.desktop
appstreamcli validate --no-net "$root"/usr/share/metainfo/*.metainfo.xml
test -f "$root/usr/share/icons/hicolor/scalable/apps/halvet.svg"
test -f "$root/usr/share/icons/hicolor/48x48/apps/halvet.png"
test -f "$root/usr/share/doc/halvet/copyright"
gzip -t "$root/usr/share/doc/halvet/changelog.gz"

for page in halvet halvet-image halvet-rx; do
  if ! warnings=$(MANWIDTH=80 man --warnings -l "$root/usr/share/man/man1/$page.1.gz" 2>&1 >/dev/null) ||
    [ -n "$warnings" ]; then
    printf 'man %s failed or warned:\n%s\n' "$page" "$warnings" >&2
    exit 1
  fi
done
echo "manual pages render without warnings: ok"

"$root/usr/bin/halvet-image" --help >/dev/null
echo "installed halvet-image --help: ok"

# Starts the installed editor on the X server in DISPLAY, waits up to 30 s
# for its main window to be viewable, prints how long that took and closes
# the editor again.
editor_maps_window() {
  local editor="$1" pid window="" tries
  "$editor" &
  pid=$!
  for ((tries = 0; tries < 300; tries++)); do
    if ! kill -0 "$pid" 2>/dev/null; then
      echo "the editor exited before showing its window" >&2
      return 1
    fi
    window=$(xwininfo -root -tree | awk '/ "Halvet RGB Controller": / { print $1; exit }')
    if [ -n "$window" ] && xwininfo -id "$window" | grep -q 'Map State: IsViewable'; then
      break
    fi
    window=""
    sleep 0.1
  done
  kill "$pid"
  wait "$pid" || true
  if [ -z "$window" ]; then
    echo "no viewable window \"Halvet RGB Controller\" after 30 s" >&2
    return 1
  fi
  echo "installed editor mapped its window $window after $((tries * 100)) ms of polling: ok"
}

# A private X server and HOME, whatever the caller's: the check neither shows
# a window on the user's desktop nor reads or writes the user's ~/.halvet.
export HOME="$root/home" NO_AT_BRIDGE=1
mkdir -p "$HOME"
xvfb-run -a -s "-screen 0 1280x1024x24 -nolisten tcp" \
  bash -c "$(declare -f editor_maps_window); set -euo pipefail; editor_maps_window \"\$1\"" _ "$root/usr/bin/halvet"
