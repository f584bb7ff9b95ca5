#!/usr/bin/env bash
# Installs what is missing, builds everything and runs the whole test suite
# (GUI tests under Xvfb when there is no display).
source "$(dirname "${BASH_SOURCE[0]}")/common.sh"
halvet_install "${HALVET_PACKAGES[@]}"
halvet_build
halvet_with_display ctest --test-dir "$HALVET_BUILD" --output-on-failure "$@"
