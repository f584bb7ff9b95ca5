#!/usr/bin/env bash
# File > Open in the real main window beside the floor of the same rows of
# bare GTK controls, in one run: by default 5 runs each of 100 and of 1,000
# steps (half in each sequence). Runs on an Xvfb of its own.
#   bench/open.sh [BUILD_DIR] [REPEATS] [STEPS...]
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="${1:-$root/build}"
repeats="${2:-5}"
shift $(($# > 2 ? 2 : $#))
cmake --build "$build" -j2 --target bench_open >/dev/null
home=$(mktemp -d)
trap 'rm -rf "$home"' EXIT
export HOME="$home" NO_AT_BRIDGE=1
# On an X server of its own, whatever DISPLAY says.
xvfb-run -a -s "-screen 0 1280x1024x24 -nolisten tcp" "$build/bench/bench_open" "$repeats" "$@"
