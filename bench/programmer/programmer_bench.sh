#!/usr/bin/env bash
# Timing of the optical link as a receiver sees it, on the desktop test bed:
# a 128-byte image (a 20-step document) sent by the real editor (the main
# window's Program, the dialog's own modal loop, one Start) with halvet-rx
# reading the screen, under each of the bed's conditions: plain Xvfb, a
# compositing manager, a client uploading 640x480 frames at 60 Hz, the
# pointer sweeping over the windows, both cores busy, the X server's saver
# armed at 6 s. Beside it in the same run and under the same condition, the
# floor: a minimal Xlib flasher on absolute deadlines.
#
# Per row: bytes decoded right (of 128), the per-segment error (measured -
# nominal: median, p99, max in ms), the span from byte 0's first flip to the
# last closing flip against nominal, the receiver's verdict and its longest
# pause between two looks, and how the editor's dialog ended.
#
#   bench/programmer/programmer_bench.sh [BUILD_DIR] [RUNS]
#
# Always on an Xvfb of its own: the conditions take over the X server (a
# compositing manager, the saver), which must not be the user's.
# HALVET_BENCH_STEPS (default 20) and HALVET_BENCH_CONDITIONS (default all
# six) narrow it down for a quick look at the script itself.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)"
build="$(cd "${1:-$root/build}" && pwd)"
runs="${2:-1}"
steps="${HALVET_BENCH_STEPS:-20}"
conditions="${HALVET_BENCH_CONDITIONS:-plain compositor frames pointer busy saver}"
if [ -z "${HALVET_BENCH_XVFB:-}" ]; then
  HALVET_BENCH_XVFB=1 exec xvfb-run -a -s "-screen 0 1280x1024x24 -nolisten tcp" "$0" "$build" "$runs"
fi

rx="$build/tools/halvet-rx"
sender="$build/bench/programmer/bench_programmer_sender"
floor="$build/bench/programmer/bench_programmer_floor"
bed="$build/tests/desktop/desktop_bed"
for tool in "$rx" "$sender" "$floor" "$bed" "$build/tests/desktop/desktop_load"; do
  [ -x "$tool" ] || {
    echo "missing $tool: build halvet-rx bench_programmer_sender bench_programmer_floor desktop_bed desktop_load" >&2
    exit 2
  }
done

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
export HOME="$work" NO_AT_BRIDGE=1
image=$("$floor" --image "$steps")

# The floor under the bed: halvet-rx ($1) started first, waiting for its
# window; it expects $2 and reports into $3; then the floor ($4) sends $5 steps.
floor_run() {
  "$1" --title "Halvet - Floor Flasher" --expect "$2" --timeout 240 > "$3" 2>&1 &
  local receiver=$!
  "$4" "$5" > /dev/null
  wait "$receiver" || true
}
export -f floor_run

# One row: $1 condition, $2 editor|floor, $3 run number.
one() {
  local condition=$1 who=$2 run=$3
  : > "$work/out.txt"
  if [ "$who" = editor ]; then
    "$bed" "$condition" "$sender" "$steps" > "$work/out.txt" 2>&1 || true
  else
    "$bed" "$condition" /bin/bash -c 'floor_run "$@"' _ "$rx" "$image" "$work/out.txt" "$floor" "$steps" \
      > "$work/bed.txt" 2>&1 || true
    cat "$work/bed.txt" >> "$work/out.txt"
  fi
  { echo "=== $condition $who $run"; cat "$work/out.txt"; } >> "$work/all.txt"
  awk -v who="$who" -v condition="$condition" -v run="$run" -v want="$image" '
    BEGIN { n = split(want, wanted, " "); end = (who == "floor") ? "-" : "none"; verdict = "none" }
    /^bytes \(/ { sub(/^bytes \([0-9]+\): ?/, ""); got = split($0, have, " ") }
    $1 == "all" { median = $3; p99 = $4; max = $5 }
    $1 == "total:" { measured = $2; nominal = $5; pct = $8; gsub(/[(]/, "", pct) }
    /^sampling:/ { for (i = 1; i <= NF; i++) if ($i == "gap") gap = $(i + 1) }
    /^result:/ { verdict = ($2 == "received") ? "verified" : ($2 == "NOT") ? "NOT-verified" : ($2 == "not") ? "not-judged" : $2 }
    /^end: / { end = $2; sub(/^Programming\.\.\./, "", end) }
    END {
      ok = 0
      for (i = 1; i <= n; i++) if (i <= got && have[i] == wanted[i]) ok++
      printf "%-10s %-6s %3d  %3d/%-3d %8s %8s %8s %9s %7s %7s  %-12s %6s  %s\n", condition, who, run, ok, n,
             median, p99, max, measured, nominal, pct, verdict, gap, end
    }' "$work/out.txt"
}

echo "screen programmer timing on the desktop test bed: $steps steps ($((8 + 6 * steps)) bytes), halvet-rx"
echo "reading the screen at 2 kHz; error = measured - nominal (ms); $(nproc) cores; $(date -u '+%Y-%m-%d %H:%M UTC')"
echo "load average before: $(cut -d' ' -f1-3 /proc/loadavg)"
printf "%-10s %-6s %3s  %-7s %8s %8s %8s %9s %7s %7s  %-12s %6s  %s\n" condition sender run bytes median p99 max \
  "span(ms)" nominal "span%" verdict "rx gap" "dialog end"
for condition in $conditions; do
  for ((run = 1; run <= runs; run++)); do
    one "$condition" editor "$run"
    one "$condition" floor "$run"
  done
done
echo "load average after: $(cut -d' ' -f1-3 /proc/loadavg)"
echo "(span: byte 0's first flip to the last closing flip, as received; rx gap: the receiver's longest"
echo " pause between two looks, ms; dialog end: the editor's status at the end, Done or Failed)"
echo
echo "why a transfer failed or was not verified:"
grep -E "^(===|end: |result: )" "$work/all.txt" | awk '
  /^===/ { head = $0; next }
  /^end: Programming...Done/ { next }
  /^result: received and verified/ { next }
  { print head " -- " $0 }' | sed 's/^=== /  /'
echo
echo "the receiver's reports, in order:"
grep -E "^(===|halvet-rx|sampling|bytes|segments|after the last|  |total|result|end: |expected)" "$work/all.txt" | sed 's/^/  /'
