#!/bin/sh
# Builds the fuzzer in build-fuzz (clang, ASan, UBSan) and runs it for
# SECONDS seconds from the committed seed corpus, then prints the executions.
#   fuzz/run.sh 600
# New inputs go to build-fuzz/corpus, crashes to build-fuzz/artifacts.
set -eu
seconds=${1:?usage: fuzz/run.sh SECONDS}
root=$(cd "$(dirname "$0")/.." && pwd)
build="$root/build-fuzz"

mkdir -p "$build"
cmake -S "$root" -B "$build" -DCMAKE_CXX_COMPILER=clang++ -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DHALVET_FUZZ=ON -DHALVET_BUILD_TESTS=OFF -DHALVET_BUILD_BENCH=OFF >"$build/configure.log" 2>&1 ||
  { cat "$build/configure.log"; exit 1; }
cmake --build "$build" -j2 --target fuzz_project

mkdir -p "$build/corpus" "$build/artifacts"
log="$build/fuzz.log"
status=0
start=$(date +%s)
"$build/fuzz/fuzz_project" -max_total_time="$seconds" -print_final_stats=1 -max_len=4096 \
  -artifact_prefix="$build/artifacts/" "$build/corpus" "$root/fuzz/corpus" >"$log" 2>&1 || status=$?

end=$(date +%s)
grep -v '^#[0-9]' "$log" | tail -n 40
echo "ran $((end - start)) s"
execs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log")
rate=$(sed -n 's/^stat::average_exec_per_sec: *//p' "$log")
echo "fuzz_project: ${execs:-?} executions, ${rate:-?} executions per second, exit status $status"
exit "$status"
