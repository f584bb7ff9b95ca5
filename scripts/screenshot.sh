#!/usr/bin/env bash
# Takes the README's screenshots under Xvfb into docs/.
source "$(dirname "${BASH_SOURCE[0]}")/common.sh"
halvet_install "${HALVET_PACKAGES[@]}"
halvet_build
home=$(mktemp -d)
trap 'rm -rf "$home"' EXIT
HOME="$home" NO_AT_BRIDGE=1 xvfb-run -a -s "-screen 0 1280x1024x24 -nolisten tcp" \
  "$HALVET_BUILD/tools/screenshot/halvet-screenshot" "$HALVET_ROOT/docs"
echo "screenshots written to $HALVET_ROOT/docs"
