#!/usr/bin/env bash
# Start-up time of the editor against the floor the toolkit sets (an empty
# frame of the same size), measured alternately in one run: from process
# start until the main window is mapped. Prints both medians and the ratio.
#
#   bench/startup.sh [BUILD_DIR] [RUNS]
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="${1:-$root/build}"
runs="${2:-15}"
# On an X server of its own, whatever DISPLAY says: the windows neither
# flash over the user's desktop nor meet a window manager.
if [ -z "${HALVET_BENCH_XVFB:-}" ]; then
  HALVET_BENCH_XVFB=1 exec xvfb-run -a -s "-screen 0 1280x1024x24 -nolisten tcp" "$0" "$build" "$runs"
fi
home=$(mktemp -d)
trap 'rm -rf "$home"' EXIT
export HOME="$home" NO_AT_BRIDGE=1
timer="$build/bench/bench_map_timer"
editor=() floor=()
for ((i = 0; i < runs; i++)); do
  floor+=("$("$timer" 1 "$build/bench/bench_minimal_frame")")
  editor+=("$("$timer" 1 "$build/src/halvet")")
done
median() { printf '%s\n' "$@" | sort -g | awk '{a[NR]=$1} END {print (NR%2) ? a[(NR+1)/2] : (a[NR/2]+a[NR/2+1])/2}'; }
m_floor=$(median "${floor[@]}")
m_editor=$(median "${editor[@]}")
echo "start-up to mapped window, median of $runs runs each (ms)"
printf 'empty toolkit frame: %8.1f\n' "$m_floor"
printf 'halvet editor:       %8.1f\n' "$m_editor"
awk -v a="$m_editor" -v b="$m_floor" 'BEGIN { printf "ratio:               %8.2f\n", a / b }'
