#!/usr/bin/env bash
# Runs ombrel-asset-probe in a fresh data directory and home: the window draws
# an asset through the `ombrel-asset` scheme and reads one range of it.
# Usage (under xvfb-run): asset_window_test.sh <ombrel-asset-probe executable>
set -euo pipefail
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
export XDG_CONFIG_HOME=$work/config XDG_CACHE_HOME=$work/cache XDG_DATA_HOME=$work/share HOME=$work
"$1" "$work/data"
