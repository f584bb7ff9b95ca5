#!/usr/bin/env bash
# File > Open of a project with 1,000 steps (500 in each sequence) in the real
# main window: time from the dialog's answer to the updated editor, and the
# process's peak memory. Runs on an Xvfb of its own.
#   bench/open.sh [BUILD_DIR] [REPEATS] [STEPS_PER_SEQUENCE]
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="${1:-$root/build}"
repeats="${2:-5}"
steps="${3:-500}"
cmake --build "$build" -j2 --target bench_open >/dev/null
home=$(mktemp -d)
trap 'rm -rf "$home"' EXIT
export HOME="$home" NO_AT_BRIDGE=1
# On an X server of its own, whatever DISPLAY says.
xvfb-run -a -s "-screen 0 1280x1024x24 -nolisten tcp" "$build/bench/bench_open" "$repeats" "$steps"
