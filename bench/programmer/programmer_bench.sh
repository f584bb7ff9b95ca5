#!/usr/bin/env bash
# Timing of the optical link as a receiver sees it, on the desktop test bed:
# a 128-byte image (a 20-step document) sent by the real editor (the main
# window's Program, the dialog's own modal loop, one Start) with halvet-rx
# reading the screen, under each of the bed's conditions: plain Xvfb, a
# compositing manager, a client uploading 640x480 frames at 60 Hz, the
# pointer sweeping over the windows, both cores busy, the X server's saver
# armed at 6 s, xscreensaver blanking after a minute, and a screen that
# shows changes only at its frames, 60, 40 and 30 a second (the bed's own
# compositing manager), and the Wayland desktops nested in the X server:
# GNOME's mutter at 60, 40 and 30 frames a second, its screen read through
# its screen cast, and weston, without one. Then, with outside load (four CPU burners at
# normal priority), on the plain server, under the compositor and on the
# 30 Hz screen. Beside it in the same run and under the same condition,
# the floor: a minimal Xlib flasher on absolute deadlines.
#
# Per transfer: bytes decoded right (of 128), the receiver's verdict, how the
# editor's dialog ended and whether that was a false Done (Done for a
# transfer the receiver did not verify), the per-segment error on the
# screen (measured - nominal: median, p99, max in ms), the span against
# nominal, the receiver's longest pause; on a screen without frames the
# share of 200 display phases for which the transfer would stay whole on a
# display that shows changes only at frame boundaries of 60, 40 and 30 Hz,
# and on a screen with frames its segments as the screen showed them:
# how many were their nominal number of frames, one frame off, or more.
# Then a summary per condition: whole transfers of the editor and of the
# floor, the dialog's ends, the frame model's shares, the segments in
# frames.
#
#   bench/programmer/programmer_bench.sh [BUILD_DIR] [RUNS] [LOADED_RUNS] [FRAME_RUNS]
#
# RUNS (default 2) transfers each for the editor and the floor under every
# condition, but FRAME_RUNS (default 3) under frames60, frames40, frames30
# and the nested desktops; LOADED_RUNS (default 3) each with the outside
# load.
# Always on an Xvfb of its own: the conditions take over the X server (a
# compositing manager, the savers), which must not be the user's. The
# receiver also reads the screen from the memory that server keeps it in,
# HALVET_SCREEN_FILE_RATE (default 20000) times a second: such a look asks
# the server nothing, and at that rate each flip is known to within 25 us,
# so the frame model measures the sender, not the receiver's looks (its two
# lookers through the server, 2000 times a second together, know a flip
# only to within about 0.2 ms).
# Which rows: HALVET_BENCH_CONDITIONS (default all fourteen) names the
# conditions run unloaded, HALVET_BENCH_LOADED (default "plain compositor
# frames30") those run with the outside load, either empty for none;
# HALVET_BENCH_SENDERS (default "editor floor") the senders; "beside" is
# one more: the floor with the editor's main window open and idle beside
# it, a toolkit window on the same server that the pointer sweeps too.
# HALVET_POINTER_TITLE (default Halvet) names the windows the pointer
# sweeps: those whose titles begin with it ("Halvet - Floor" for the
# floor's alone). So
#   HALVET_BENCH_CONDITIONS="frames60 frames40 frames30" HALVET_BENCH_LOADED=frames30
# runs the frame rows alone. HALVET_BENCH_STEPS (default 20) makes the
# document shorter for a quick look at the script itself.
# HALVET_BENCH_LOG (a file) keeps every transfer's whole output, the
# receiver's segments and the dialog's last words, appended as each ends.
# HALVET_BENCH_CPUS (a taskset list such as 0,1) runs all of it, the X
# server and the load included, on those processors alone: the conditions
# were made for a two-core machine, where both cores busy means busy.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)"
if [ -n "${HALVET_BENCH_CPUS:-}" ] && [ -z "${HALVET_BENCH_PINNED:-}" ]; then
  HALVET_BENCH_PINNED=1 exec taskset -c "$HALVET_BENCH_CPUS" "$0" "$@"
fi
build="$(cd "${1:-$root/build}" && pwd)"
runs="${2:-2}"
loaded_runs="${3:-3}"
frame_runs="${4:-3}"
steps="${HALVET_BENCH_STEPS:-20}"
conditions="${HALVET_BENCH_CONDITIONS-plain compositor frames pointer busy saver xscreensaver frames60 frames40 frames30 gnome-wayland60 gnome-wayland40 gnome-wayland30 weston}"
loaded="${HALVET_BENCH_LOADED-plain compositor frames30}"
senders="${HALVET_BENCH_SENDERS:-editor floor}"
burners=4
if [ -z "${HALVET_BENCH_XVFB:-}" ]; then
  # The server keeps its screen in a file the receiver also reads.
  source "$root/scripts/common.sh"
  status=0
  HALVET_BENCH_XVFB=1 halvet_with_screen_file xvfb-run -a -s "-screen 0 1280x1024x24 -nolisten tcp" \
    "$0" "$build" "$runs" "$loaded_runs" "$frame_runs" || status=$?
  exit "$status"
fi

export HALVET_SCREEN_FILE_RATE="${HALVET_SCREEN_FILE_RATE:-20000}"
rx="$build/tools/halvet-rx"
sender="$build/tests/desktop/desktop_sender"
floor="$build/tests/desktop/desktop_floor"
bed="$build/tests/desktop/desktop_bed"
load="$build/tests/desktop/desktop_load"
editor="$build/src/halvet"
tools=("$rx" "$sender" "$floor" "$bed" "$load")
[[ " $senders " == *" beside "* ]] && tools+=("$editor")
for tool in "${tools[@]}"; do
  [ -x "$tool" ] || {
    echo "missing $tool: build halvet-rx desktop_sender desktop_floor desktop_bed desktop_load (and halvet for beside)" >&2
    exit 2
  }
done

work=$(mktemp -d)
burner_pids=()
stop_burners() {
  for pid in "${burner_pids[@]}"; do
    kill "$pid" 2>/dev/null || true
  done
  for pid in "${burner_pids[@]}"; do
    wait "$pid" 2>/dev/null || true
  done
  burner_pids=()
}
trap 'stop_burners; rm -rf "$work"' EXIT
export HOME="$work" NO_AT_BRIDGE=1
image=$("$floor" --image "$steps")

# The floor under the bed: halvet-rx ($1) started first, waiting for its
# window; it expects $2 and reports into $3; then the floor ($4) sends $5 steps,
# with the editor ($6, if given) open and idle beside it, under the floor's
# window. On a screen with frames desktop_bed names their rate in
# HALVET_FRAME_HZ.
floor_run() {
  # On a nested Wayland desktop the floor is on its XWayland: the receiver
  # reads the X server outside, where the compositor draws its output.
  local nested=()
  if [ -n "${HALVET_OUTER_DISPLAY:-}" ]; then
    nested=(--nested "$DISPLAY" --nested-at "$HALVET_NESTED_AT")
  fi
  DISPLAY="${HALVET_OUTER_DISPLAY:-$DISPLAY}" "$1" --title "Halvet - Floor Flasher" --expect "$2" --timeout 240 \
    --frame-model ${HALVET_SCREEN_FILE:+--screen-file "$HALVET_SCREEN_FILE"} \
    ${HALVET_SCREEN_FILE:+${HALVET_SCREEN_FILE_RATE:+--screen-file-rate "$HALVET_SCREEN_FILE_RATE"}} \
    ${HALVET_FRAME_HZ:+--frames "$HALVET_FRAME_HZ"} \
    "${nested[@]}" > "$3" 2>&1 &
  local receiver=$!
  local beside=""
  if [ -n "${6:-}" ]; then
    "$6" > /dev/null 2>&1 &
    beside=$!
    sleep 3 # its main window up before the floor's, which maps above it
  fi
  "$4" "$5" > /dev/null
  if [ -n "$beside" ]; then
    kill "$beside" 2>/dev/null || true
    wait "$beside" 2>/dev/null || true
  fi
  wait "$receiver" || true
}
export -f floor_run

rows="$work/rows.txt"
: > "$rows"
# One transfer: $1 condition, $2 load (none|4x), $3 editor|floor|beside, $4 run number.
one() {
  local condition=$1 load_name=$2 who=$3 run=$4
  : > "$work/out.txt"
  if [ "$who" = editor ]; then
    "$bed" "$condition" "$sender" "$steps" > "$work/out.txt" 2>&1 || true
  else
    local beside_editor=""
    [ "$who" = beside ] && beside_editor="$editor"
    "$bed" "$condition" /bin/bash -c 'floor_run "$@"' _ "$rx" "$image" "$work/out.txt" "$floor" "$steps" \
      "$beside_editor" > "$work/bed.txt" 2>&1 || true
    cat "$work/bed.txt" >> "$work/out.txt"
  fi
  { echo "=== $condition $load_name $who $run"; cat "$work/out.txt"; } >> "$work/all.txt"
  if [ -n "${HALVET_BENCH_LOG:-}" ]; then
    { echo "=== $condition $load_name $who $run $(date -u '+%H:%M:%S')"; cat "$work/out.txt"; } >> "$HALVET_BENCH_LOG"
  fi
  awk -v who="$who" -v condition="$condition" -v load="$load_name" -v run="$run" -v want="$image" '
    BEGIN { n = split(want, wanted, " "); end = (who != "editor") ? "-" : "none"; verdict = "none"
            f60 = f40 = f30 = "-"; median = p99 = max = pct = gap = "-"; frames = "-"
            framed = condition ~ /^(frames[0-9]|gnome-wayland)/ }
    /^bytes \(/ { sub(/^bytes \([0-9]+\): ?/, ""); got = split($0, have, " ") }
    $1 == "all" { median = $3; p99 = $4; max = $5 }
    $1 == "total:" { pct = $8; gsub(/[(]/, "", pct) }
    /^sampling:/ { for (i = 1; i <= NF; i++) if ($i == "gap") gap = $(i + 1); sub(/,$/, "", gap) }
    /^result:/ { verdict = ($2 == "received") ? "verified" : ($2 == "NOT") ? "NOT-verified" : ($2 == "not") ? "not-judged" : $2 }
    /^end: / { end = $2; sub(/^Programming\.\.\./, "", end) }
    /^frame model:/ && !framed { for (i = 1; i <= NF; i++) { if ($i == "60") f60 = $(i + 2); if ($i == "40") f40 = $(i + 2); if ($i == "30") f30 = $(i + 2) } }
    /^frames at / { frames = $7 "/" $9 "/" $13 }
    END {
      ok = 0
      for (i = 1; i <= n; i++) if (i <= got && have[i] == wanted[i]) ok++
      falseDone = (who == "editor" && end == "Done" && verdict != "verified") ? "FALSE-DONE" : "-"
      printf "%-12s %-4s %-6s %3d  %3d/%-3d %-12s %-6s %-10s %7s %7s %7s %7s %6s  %5s %5s %5s  %s\n", condition, load, who, run,
             ok, n, verdict, end, falseDone, median, p99, max, pct, gap, f60, f40, f30, frames
    }' "$work/out.txt" | tee -a "$rows"
}

header() {
  printf "%-12s %-4s %-6s %3s  %-7s %-12s %-6s %-10s %7s %7s %7s %7s %6s  %5s %5s %5s  %s\n" condition load sender run \
    bytes verdict end "false-Done" median p99 max "span%" "rx-gap" "60Hz%" "40Hz%" "30Hz%" "frames-n/1/2+"
}

echo "screen programmer timing on the desktop test bed: $steps steps ($((8 + 6 * steps)) bytes), halvet-rx"
echo "reading the screen at 2 kHz through the server and $((HALVET_SCREEN_FILE_RATE / 1000)) kHz in its memory; error = measured - nominal (ms); $(nproc) of $(nproc --all) processors; $(date -u '+%Y-%m-%d %H:%M UTC')"
echo "load average before: $(cut -d' ' -f1-3 /proc/loadavg)"
header
for condition in $conditions; do
  count=$runs
  [[ $condition == frames[0-9]* || $condition == gnome-* || $condition == weston ]] && count=$frame_runs
  for ((run = 1; run <= count; run++)); do
    for who in $senders; do
      one "$condition" none "$who" "$run"
    done
  done
done
for condition in $loaded; do
  for ((b = 0; b < burners; b++)); do
    "$load" burn > /dev/null &
    burner_pids+=($!)
  done
  for ((run = 1; run <= loaded_runs; run++)); do
    for who in $senders; do
      one "$condition" 4x "$who" "$run"
    done
  done
  stop_burners
done
echo "load average after: $(cut -d' ' -f1-3 /proc/loadavg)"
echo "(load 4x: four CPU burners at normal priority beside the condition; span: byte 0's first flip to the last"
echo " closing flip, as received; rx-gap: the receiver's longest pause between two looks, ms; end: the editor's"
echo " dialog; false-Done: Done for a transfer the receiver did not verify; 60/40/30Hz: share of 200 display"
echo " phases for which every segment would stay within 20 ms on a display showing changes at frame boundaries;"
echo " frames-n/1/2+: on a screen with frames, the segments shown as their nominal number of frames (50 ms at"
echo " 30 Hz: one or two), one frame off, and more)"
echo
echo "summary: whole = verified by the receiver"
printf "%-12s %-4s  %-12s %-12s %-5s %-6s %-10s  %-17s %-17s  %-16s %-16s\n" condition load "editor whole" "floor whole" \
  Done Failed "false-Done" "editor 60/40/30%" "floor 60/40/30%" "editor n/1/2+" "floor n/1/2+"
awk '
  { key = $1 " " $2; if (!(key in seen)) { seen[key] = 1; order[++keys] = key }
    who = $3; total[key, who]++; if ($6 == "verified") whole[key, who]++
    framed[key] = $1 ~ /^(frames[0-9]|gnome-wayland)/
    if (who == "editor") { if ($7 == "Done") done[key]++; if ($7 == "Failed") failed[key]++; if ($8 == "FALSE-DONE") falseDone[key]++ }
    if ($14 != "-") { model[key, who, 60] += $14; model[key, who, 40] += $15; model[key, who, 30] += $16 }
    if ($17 != "-") { split($17, f, "/"); shown[key, who] = 1; off[key, who, 0] += f[1]; off[key, who, 1] += f[2]; off[key, who, 2] += f[3] } }
  function shares(key, who) {
    n = total[key, who]
    if (!n || framed[key]) return "-"
    return sprintf("%.0f/%.0f/%.0f", model[key, who, 60] / n, model[key, who, 40] / n, model[key, who, 30] / n)
  }
  function frames(key, who) {
    if (!((key, who) in shown)) return "-"
    return off[key, who, 0] "/" off[key, who, 1] "/" off[key, who, 2]
  }
  END {
    for (i = 1; i <= keys; i++) {
      key = order[i]; split(key, part, " ")
      printf "%-12s %-4s  %-12s %-12s %-5d %-6d %-10d  %-17s %-17s  %-16s %-16s\n", part[1], part[2],
             (whole[key, "editor"] + 0) "/" (total[key, "editor"] + 0), (whole[key, "floor"] + 0) "/" (total[key, "floor"] + 0),
             done[key], failed[key], falseDone[key], shares(key, "editor"), shares(key, "floor"),
             frames(key, "editor"), frames(key, "floor")
    }
    for (i = 1; i <= keys; i++) {
      key = order[i]; split(key, part, " ")
      if (!total[key, "beside"]) continue
      if (!besideHeader++) printf "the floor with the editor idle beside it:\n%-12s %-4s  %-12s %-17s  %-16s\n",
                                  "condition", "load", "whole", "60/40/30%", "n/1/2+"
      printf "%-12s %-4s  %-12s %-17s  %-16s\n", part[1], part[2], (whole[key, "beside"] + 0) "/" total[key, "beside"],
             shares(key, "beside"), frames(key, "beside")
    }
  }' "$rows"
echo "(60/40/30%: the share of the transfers, each over 200 display phases, that would stay whole on a display"
echo " showing changes only at frame boundaries of 60, 40 and 30 Hz; a transfer not received whole counts as 0;"
echo " n/1/2+: on a screen with frames, the segments of all its transfers shown as their nominal number of"
echo " frames, one frame off, and more)"
echo
echo "why a transfer failed or was not verified:"
grep -E "^(===|end: |result: |failed segment: |session: )" "$work/all.txt" | awk '
  /^===/ { head = $0; next }
  /^end: Programming...Done/ { next }
  /^result: received and verified/ { next }
  { print head " -- " $0 }' | sed 's/^=== /  /'
echo
echo "the receiver's reports, in order:"
grep -E "^(===|halvet-rx|sampling|bytes|segments|after the last|  |total|result|end: |expected|frame model|frames at|failed segment|session)" \
  "$work/all.txt" | sed 's/^/  /'
