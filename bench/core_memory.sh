#!/bin/sh
# Peak memory of loading a project file against its size: runs halvet-image
# under /usr/bin/time -v on generated files of 1,000, 10,000 and 22,000
# steps (the largest just under the 1 MiB a project file may have) and
# prints file size, peak resident memory and wall time.
#   bench/core_memory.sh [path/to/halvet-image]
# The growth between rows is what loading costs; the first row is mostly the
# program and its libraries.
set -eu
root=$(cd "$(dirname "$0")/.." && pwd)
tool=${1:-"$root/build/tools/halvet-image"}
[ -x "$tool" ] || { echo "no halvet-image at $tool (pass its path)" >&2; exit 2; }
[ -x /usr/bin/time ] || { echo "needs /usr/bin/time (Debian package time)" >&2; exit 2; }

dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT

# A project file as the editor writes it: CRLF lines, TAB indentation.
generate() {
    awk -v steps="$1" 'BEGIN {
        printf "<Halvet_RGB version=\"100\">\r\n\t<Normal>\r\n"
        for (i = 0; i < steps; i++)
            printf "\t\t<Color ms=\"%d\" rgb=\"#%02X%02X%02X\" fade=\"%d\"/>\r\n", (i * 37) % 100000, i % 256, (i * 7) % 256, (i * 13) % 256, i % 2
        printf "\t</Normal>\r\n\t<Input/>\r\n</Halvet_RGB>\r\n\r\n"
    }'
}

printf '%8s %12s %14s %10s %14s\n' steps file_bytes peak_rss_kib wall_s rss_per_step_B
previous_rss=
previous_steps=
for steps in 1000 10000 22000; do
    file="$dir/steps_$steps.hlv"
    generate "$steps" >"$file"
    bytes=$(wc -c <"$file")
    # Exit status 3 (over the controller's memory) is expected here.
    /usr/bin/time -v "$tool" "$file" >/dev/null 2>"$dir/time.txt" || true
    rss=$(sed -n 's/^[[:space:]]*Maximum resident set size (kbytes): //p' "$dir/time.txt")
    wall=$(sed -n 's/^[[:space:]]*Elapsed (wall clock) time (h:mm:ss or m:ss): //p' "$dir/time.txt")
    growth=-
    if [ -n "$previous_rss" ]; then
        growth=$(( (rss - previous_rss) * 1024 / (steps - previous_steps) ))
    fi
    printf '%8s %12s %14s %10s %14s\n' "$steps" "$bytes" "$rss" "$wall" "$growth"
    previous_rss=$rss
    previous_steps=$steps
done
