#!/usr/bin/env bash
# Sets up a fresh Debian 12 machine, builds everything and runs every test
# suite (C++ through CTest; the Node suites are CTest entries too).
set -euo pipefail
cd "$(dirname "$0")"
./scripts/bootstrap
./scripts/npm-install
./scripts/build
build=${OMBREL_BUILD_DIR:-build}
# The window and browser suites share a small machine with everything else,
# so each of them gets one more run when it fails; any other suite that fails
# has a fault to find and fails the run at once.
retried="ombrel_window_xvfb ombrel_asset_window_xvfb ombrel_loopback_chromium ombrel_loopback_chromium_first_day"
retried+=" ombrel_loopback_chromium_screens ombrel_loopback_chromium_sheets ombrel_loopback_chromium_project"
retried+=" ombrel_loopback_chromium_board ombrel_loopback_chromium_quick_access ombrel_loopback_chromium_properties"
retried+=" ombrel_loopback_chromium_workspaces web_harness_chromium"
retried+=" ombrel_loopback_chromium_whiteboard_screen ombrel_loopback_chromium_whiteboard_viewer ombrel_loopback_chromium_whiteboard_text"
retried+=" ombrel_loopback_chromium_whiteboard_media"
retried+=" ombrel_loopback_chromium_whiteboard_media_edits"
retried+=" ombrel_loopback_chromium_whiteboard_commands"
retried+=" ombrel_loopback_chromium_whiteboard_moves"
retried+=" ombrel_loopback_chromium_whiteboard_connectors"
retried+=" ombrel_loopback_chromium_whiteboard_menus"
retried+=" ombrel_loopback_chromium_whiteboard_checks"
retried+=" ombrel_loopback_chromium_document_nodes"
retried+=" ombrel_loopback_chromium_pm_screens"
retried+=" ombrel_loopback_chromium_pm_testcases"
retried+=" ombrel_loopback_chromium_pm_viewer"
retried+=" ombrel_loopback_chromium_two_users ombrel_loopback_chromium_two_editors"
retried+=" ombrel_loopback_chromium_addons"
retried+=" ombrel_loopback_chromium_exports"
retried+=" ombrel_loopback_chromium_menus"
retried+=" ombrel_loopback_chromium_type_home_history"
retried+=" ombrel_loopback_chromium_page_views"
if ctest --test-dir "$build" --output-on-failure -j "$(nproc)"; then
  exit 0
fi
failed=$(sed 's/^[0-9]*://' "$build/Testing/Temporary/LastTestsFailed.log")
for name in $failed; do
  if [[ " $retried " != *" $name "* ]]; then
    echo "test.sh: $name failed; no second run for it" >&2
    exit 1
  fi
done
echo "test.sh: second run of $(echo $failed) (window and browser suites only)" >&2
ctest --test-dir "$build" --output-on-failure --rerun-failed
