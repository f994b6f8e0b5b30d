#!/usr/bin/env bash
# A typist in the desktop window with the X server's own keys beside a peer
# typing in Chromium on the same page of 300 paragraphs (window_typist.mjs
# leads), inside an X server of its own.
# Usage: window_typist_test.sh <ombrel executable> <ombrel-loopback executable> [screenshot path] [ombrel-server executable]
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
. "$here/window_lib.sh"
in_own_xvfb 1400x900 "$0" "$@"
exec node "$here/window_typist.mjs" "$@"
