#!/usr/bin/env bash
# Installs what the editor needs and is missing, builds the editor alone and
# starts it. The tests, tools and benchmarks are built by test.sh.
source "$(dirname "${BASH_SOURCE[0]}")/common.sh"
halvet_install "${HALVET_EDITOR_PACKAGES[@]}"
halvet_build_editor
exec "$HALVET_BUILD/src/halvet" "$@"
