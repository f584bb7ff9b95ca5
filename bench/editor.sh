#!/usr/bin/env bash
# Add, Move and Delete in the real main window at 20, 200 and 1,000 steps.
#   bench/editor.sh [BUILD_DIR] [REPEATS]
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="${1:-$root/build}"
repeats="${2:-15}"
home=$(mktemp -d)
trap 'rm -rf "$home"' EXIT
export HOME="$home" NO_AT_BRIDGE=1
# On an X server of its own, whatever DISPLAY says.
xvfb-run -a -s "-screen 0 1280x1024x24 -nolisten tcp" "$build/bench/bench_editor" "$repeats"
