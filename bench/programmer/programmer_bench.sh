#!/usr/bin/env bash
# Timing of the optical link as a receiver sees it: a 128-byte image (20
# steps) sent by the editor's real screen programmer dialog, with halvet-rx
# watching the panel, RUNS times with the machine idle and RUNS times with
# both cores busy (two CPU burners started and stopped here). Side by side in
# the same run, the floor: a minimal Xlib flasher with absolute deadlines and
# XSync after each flip.
#
# Per run: bytes decoded correctly (of 128), the per-segment timing error
# (measured - nominal: median, p99, max in ms) and the transmission's length
# (first flip to last closing flip) against nominal.
#
#   bench/programmer/programmer_bench.sh [BUILD_DIR] [RUNS]
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)"
build="${1:-$root/build}"
runs="${2:-3}"
steps="${HALVET_BENCH_STEPS:-20}"  # fewer for a quick look at the script itself
if [ -z "${DISPLAY:-}" ]; then
  exec xvfb-run -a -s "-screen 0 1280x1024x24 -nolisten tcp" "$0" "$build" "$runs"
fi

rx="$build/tools/halvet-rx"
sender="$build/bench/programmer/bench_programmer_sender"
floor="$build/bench/programmer/bench_programmer_floor"
for tool in "$rx" "$sender" "$floor"; do
  [ -x "$tool" ] || { echo "missing $tool: build halvet-rx bench_programmer_sender bench_programmer_floor" >&2; exit 2; }
done

work=$(mktemp -d)
burners=()
stop_burners() {
  if [ "${#burners[@]}" -gt 0 ]; then
    kill "${burners[@]}" 2>/dev/null || true
    wait "${burners[@]}" 2>/dev/null || true
  fi
  burners=()
}
start_burners() {
  for _ in 1 2; do
    ( while :; do :; done ) &
    burners+=("$!")
  done
}
trap 'stop_burners; rm -rf "$work"' EXIT
export HOME="$work" NO_AT_BRIDGE=1

# One transmission: $1 editor|floor, $2 idle|busy, $3 run number.
one() {
  local who=$1 load=$2 run=$3 title rxpid status=0
  if [ "$who" = editor ]; then title="Halvet - Screen Programmer"; else title="Halvet - Floor Flasher"; fi
  "$rx" --title "$title" --timeout 240 > "$work/rx.txt" 2>&1 &
  rxpid=$!
  if [ "$who" = editor ]; then "$sender" "$steps" > "$work/sender.txt" 2>&1; else "$floor" "$steps" > "$work/sender.txt" 2>&1; fi
  wait "$rxpid" || status=$?
  cat "$work/rx.txt" >> "$work/all-rx.txt"
  awk -v who="$who" -v load="$load" -v run="$run" -v status="$status" '
    FNR == NR {
      if ($2 == "start") { whole = $10; gsub(/[(,]/, "", whole) }
      if ($1 == "image") { sub(/^image \([0-9]+\): /, ""); n = split($0, want, " ") }
      next
    }
    /^bytes \(/ { sub(/^bytes \([0-9]+\): ?/, ""); got = split($0, have, " ") }
    $1 == "all" { median = $3; p99 = $4; max = $5 }
    $1 == "total:" { measured = $2; nominal = $5; pct = $8; gsub(/[(]/, "", pct) }
    END {
      ok = 0
      for (i = 1; i <= n; i++) if (i <= got && have[i] == want[i]) ok++
      printf "%-6s %-4s %3d  %3d/%-3d  %8s %8s %8s  %9s %9s %8s %8s  %s\n", who, load, run, ok, n, median, p99, max,
             measured, nominal, pct, whole, status == 0 ? "verified" : "NOT verified"
    }' "$work/sender.txt" "$work/rx.txt"
}

echo "screen programmer timing, $steps steps ($((8 + 6 * steps)) bytes), halvet-rx at 2 kHz; error = measured - nominal (ms)"
printf "%-6s %-4s %3s  %-7s  %8s %8s %8s  %9s %9s %8s %8s  %s\n" sender load run bytes median p99 max \
  "span(ms)" nominal "span%" "whole%" receiver
for load in idle busy; do
  [ "$load" = busy ] && start_burners
  for ((run = 1; run <= runs; run++)); do
    one editor "$load" "$run"
    one floor "$load" "$run"
  done
  stop_burners
done
echo "(span: byte 0's first flip to the last closing flip, as received; whole: Start to Done as the"
echo " sender timed it, countdown included, the editor's through a 50 ms status poll)"
echo "the receiver's reports, in order:"
grep -E "^(halvet-rx|sampling|  |total|result)" "$work/all-rx.txt" | sed 's/^/  /'
