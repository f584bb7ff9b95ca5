# Shared by run.sh and test.sh: install what is missing, configure, build.
# Safe to run again: it installs only missing packages and rebuilds only
# what changed. run.sh installs and builds only what the editor needs;
# test.sh everything.
set -euo pipefail

HALVET_ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
HALVET_BUILD="${HALVET_BUILD:-$HALVET_ROOT/build}"

# Debian packages the editor itself needs to build.
HALVET_EDITOR_PACKAGES=(
  g++ cmake make pkg-config
  libwxgtk3.2-dev libgtk-3-dev libx11-dev libxss-dev
  libxcb1-dev libxcb-damage0-dev libxcb-dpms0-dev libxcb-randr0-dev libxcb-screensaver0-dev libxcb-sync-dev
  libpipewire-0.3-dev
)

# Debian packages the editor, its tests, tools and benchmarks need.
HALVET_PACKAGES=(
  "${HALVET_EDITOR_PACKAGES[@]}"
  libxtst-dev libgtk-3-bin
  googletest libgtest-dev libbenchmark-dev
  xvfb xauth locales-all
  acl attr
  # The save's fault-injection tests kill and fail it at its system calls.
  strace
  # The file systems of USB sticks through FUSE, for the permission tests:
  # FAT by fusefat and exFAT by exfat-fuse, on images these tools make.
  fusefat exfat-fuse dosfstools exfatprogs
  # The desktop test bed: a compositing manager, a private session bus and
  # a real screen saver daemon; and XWayland under a headless weston.
  picom dbus-daemon xscreensaver weston xwayland
  # The Wayland desktops of the test bed and the screen cast's tests: GNOME's
  # compositor nested in the bed's X server with XWayland, its PipeWire
  # session, and the desktop portal with GNOME's back end.
  mutter pipewire wireplumber xdg-desktop-portal xdg-desktop-portal-gnome
  # Its own compositing manager, which paints the screen at frame ticks.
  libxcomposite-dev libxdamage-dev libxfixes-dev libxrender-dev
)

halvet_missing_packages() {
  local pkg
  for pkg in "$@"; do
    if ! dpkg-query -W -f='${Status}' "$pkg" 2>/dev/null | grep -q "install ok installed"; then
      printf '%s\n' "$pkg"
    fi
  done
}

halvet_install() {
  local missing
  missing=$(halvet_missing_packages "$@")
  [ -z "$missing" ] && return 0
  echo "Installing: $(echo $missing)"
  local sudo=""
  if [ "$(id -u)" -ne 0 ]; then
    sudo="sudo"
  fi
  # shellcheck disable=SC2086
  $sudo apt-get update -qq
  # shellcheck disable=SC2086
  DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq --no-install-recommends $missing
}

halvet_configure() {
  cmake -S "$HALVET_ROOT" -B "$HALVET_BUILD" -DCMAKE_BUILD_TYPE=RelWithDebInfo "$@"
}

# Everything: the editor, tools, tests and benchmarks.
halvet_build() {
  halvet_configure -DHALVET_BUILD_TESTS=ON -DHALVET_BUILD_BENCH=ON "$@"
  cmake --build "$HALVET_BUILD" -j"$(nproc)"
}

# The editor alone. A new build folder is set up without the tests and
# benchmarks, whose packages run.sh does not install; one that test.sh set
# up keeps them (they are only not built here).
halvet_build_editor() {
  if [ -f "$HALVET_BUILD/CMakeCache.txt" ]; then
    halvet_configure
  else
    halvet_configure -DHALVET_BUILD_TESTS=OFF -DHALVET_BUILD_BENCH=OFF
  fi
  cmake --build "$HALVET_BUILD" -j"$(nproc)" --target halvet
}

# Runs a command on a private Xvfb of its own, whatever DISPLAY says: the
# GUI tests check exact window positions, which a window manager on the
# user's display would change, and their windows must not flash over the
# user's desktop.
halvet_with_display() {
  xvfb-run -a -s "-screen 0 1280x1024x24 -nolisten tcp" "$@"
}

# Runs an xvfb-run command line ($@: xvfb-run, its options, -s "SERVER
# OPTIONS", the command) with the server keeping its screen in a file of
# shared memory, named to the command by HALVET_SCREEN_FILE: halvet-rx also
# reads the screen there, so that a server holding up its other looks
# behind other clients does not blind it. Without a cursor, which the
# server would draw into that memory (its own reads never show it), as a
# user keeps the pointer off the panel. The programmer benchmark runs so;
# the tests run on a plain Xvfb (halvet_with_display).
halvet_with_screen_file() {
  local base=/dev/shm screen_dir args=() status=0
  [ -d "$base" ] && [ -w "$base" ] || base="${TMPDIR:-/tmp}"
  screen_dir=$(mktemp -d "$base/halvet-screen.XXXXXX")
  while [ $# -gt 0 ]; do
    if [ "$1" = "-s" ] && [ $# -gt 1 ]; then
      args+=(-s "$2 -nocursor -fbdir $screen_dir")
      shift 2
    else
      args+=("$1")
      shift
    fi
  done
  HALVET_SCREEN_FILE="$screen_dir/Xvfb_screen0" "${args[@]}" || status=$?
  rm -rf "$screen_dir"
  return "$status"
}
