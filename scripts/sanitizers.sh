#!/usr/bin/env bash
# Builds and runs the test suite with AddressSanitizer and
# UndefinedBehaviorSanitizer, and the transmitter's tests with
# ThreadSanitizer, each in a build folder of its own.
#   scripts/sanitizers.sh [asan|tsan]...   (default: both)
source "$(dirname "${BASH_SOURCE[0]}")/common.sh"
halvet_install "${HALVET_PACKAGES[@]}"
supp="$HALVET_ROOT/tests/sanitizers"
kinds=("$@")
[ ${#kinds[@]} -eq 0 ] && kinds=(asan tsan)

for kind in "${kinds[@]}"; do
  case "$kind" in
    asan)
      build="$HALVET_ROOT/build-asan"
      cmake -S "$HALVET_ROOT" -B "$build" -DCMAKE_BUILD_TYPE=Debug -DHALVET_SANITIZE=address,undefined \
        -DHALVET_BUILD_BENCH=OFF
      cmake --build "$build" -j"$(nproc)"
      # The end-to-end group is left out here: it judges the timing of the
      # optical link, and a sanitized sender and receiver measure the
      # sanitizer's overhead, not the editor's timing.
      ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 \
      LSAN_OPTIONS="suppressions=$supp/lsan.supp:print_suppressions=0" \
      UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1 \
        halvet_with_display ctest --test-dir "$build" --output-on-failure -LE e2e
      ;;
    tsan)
      build="$HALVET_ROOT/build-tsan"
      cmake -S "$HALVET_ROOT" -B "$build" -DCMAKE_BUILD_TYPE=Debug -DHALVET_SANITIZE=thread \
        -DHALVET_BUILD_BENCH=OFF
      # The transmitter's threads: its GUI tests and the screen kept awake
      # (GDBus answers on a thread of its own). Not the end-to-end group.
      cmake --build "$build" -j"$(nproc)" --target gui_programmer gui_programmer_exit gui_screen_awake
      TSAN_OPTIONS="suppressions=$supp/tsan.supp:halt_on_error=1:second_deadlock_stack=1" \
        halvet_with_display ctest --test-dir "$build" --output-on-failure -R '^gui_(programmer|programmer_exit|screen_awake)$'
      ;;
    *)
      echo "unknown sanitizer run: $kind" >&2
      exit 2
      ;;
  esac
done
