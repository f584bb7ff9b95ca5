#!/usr/bin/env bash
# File > Open and Exit in the real main window beside the floor of the same
# rows of bare GTK controls, run for run: by default 5 runs each of 1,000 and
# 5,000 steps and of the most the editor opens (half in each sequence), each
# count in a process of its own, so that the memory its rows take is
# measured from an empty window. Runs on an Xvfb of its own.
#   bench/open.sh [BUILD_DIR] [REPEATS] [STEPS|max...]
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
counts=("$@")
[ ${#counts[@]} -gt 0 ] || counts=(1000 5000 max)
for count in "${counts[@]}"; do
  xvfb-run -a -s "-screen 0 1280x1024x24 -nolisten tcp" "$build/bench/bench_open" "$repeats" "$count"
done
