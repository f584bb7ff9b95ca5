#!/usr/bin/env bash
# Installs what is missing, builds the editor and starts it.
source "$(dirname "${BASH_SOURCE[0]}")/common.sh"
halvet_install "${HALVET_PACKAGES[@]}"
halvet_build
exec "$HALVET_BUILD/src/halvet" "$@"
