#!/usr/bin/env bash
# How long ./scripts/run.sh takes on a fresh clone until the editor's window
# is on the screen, beside the time to configure and build the editor target
# alone in another fresh clone, in one run. The packages must be installed
# already (run.sh then installs nothing). Both clones are of HEAD of this
# repository, in temporary folders; the window is waited for on a private
# Xvfb, as scripts/check-package.sh does.
#   bench/first_run.sh
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
export HOME="$work/home" NO_AT_BRIDGE=1
mkdir -p "$HOME"

now() { date +%s.%N; }
elapsed() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.1f", b - a }'; }

# The baseline: configure and build the editor target alone, as run.sh sets
# up a new build folder.
git clone -q "$root" "$work/baseline"
start=$(now)
cmake -S "$work/baseline" -B "$work/baseline/build" -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DHALVET_BUILD_TESTS=OFF -DHALVET_BUILD_BENCH=OFF >/dev/null
configured=$(now)
cmake --build "$work/baseline/build" -j"$(nproc)" --target halvet >/dev/null
built=$(now)

# run.sh on a fresh clone, until the main window is viewable.
git clone -q "$root" "$work/fresh"
run_until_viewable() {
  local start pid window="" log="$1/run.log"
  start=$(date +%s.%N)
  "$1/scripts/run.sh" >"$log" 2>&1 &
  pid=$!
  while kill -0 "$pid" 2>/dev/null; do
    window=$(xwininfo -root -tree | awk '/ "Halvet RGB Controller": / { print $1; exit }')
    if [ -n "$window" ] && xwininfo -id "$window" | grep -q 'Map State: IsViewable'; then
      awk -v a="$start" -v b="$(date +%s.%N)" 'BEGIN { printf "%.1f\n", b - a }'
      kill "$pid"
      wait "$pid" || true
      return 0
    fi
    sleep 0.1
  done
  echo "run.sh ended without showing the window:" >&2
  cat "$log" >&2
  return 1
}
shown=$(xvfb-run -a -s "-screen 0 1280x1024x24 -nolisten tcp" \
  bash -c "$(declare -f run_until_viewable); set -euo pipefail; run_until_viewable \"\$1\"" _ "$work/fresh")

configure_s=$(elapsed "$start" "$configured")
build_s=$(elapsed "$configured" "$built")
editor_s=$(elapsed "$start" "$built")
echo "fresh clone, $(nproc) cores, packages installed"
printf 'editor alone: configure %6.1f s + build %6.1f s = %6.1f s\n' "$configure_s" "$build_s" "$editor_s"
printf 'run.sh until the window is viewable:          %6.1f s\n' "$shown"
awk -v r="$shown" -v e="$editor_s" \
  'BEGIN { g = 1.5 * e + 15; printf "goal: within 1.5 x %.1f + 15 = %.1f s -> %s\n", e, g, (r <= g) ? "met" : "NOT met" }'
