#!/usr/bin/env bash
# Installs what is missing, builds everything and runs the whole test suite,
# the GUI tests on a private Xvfb even when DISPLAY is set.
source "$(dirname "${BASH_SOURCE[0]}")/common.sh"
halvet_install "${HALVET_PACKAGES[@]}"
halvet_build
halvet_with_display ctest --test-dir "$HALVET_BUILD" --output-on-failure "$@"
