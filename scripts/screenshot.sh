#!/usr/bin/env bash
# Takes the README's screenshots under Xvfb into docs/.
source "$(dirname "${BASH_SOURCE[0]}")/common.sh"
halvet_install "${HALVET_PACKAGES[@]}"
halvet_build
# The tool makes a private HOME of its own.
halvet_with_display "$HALVET_BUILD/tests/screenshot/halvet-screenshot" "$HALVET_ROOT/docs"
echo "screenshots written to $HALVET_ROOT/docs"
