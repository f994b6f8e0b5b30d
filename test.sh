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
# has a fault to find and fails the run at once. Their names say which they
# are: the window suites end in _xvfb, the browser suites hold "chromium".
is_retried() { [[ $1 == *chromium* || $1 == *_xvfb ]]; }
if ctest --test-dir "$build" --output-on-failure -j "$(nproc)"; then
  exit 0
fi
failed=$(sed 's/^[0-9]*://' "$build/Testing/Temporary/LastTestsFailed.log")
for name in $failed; do
  if ! is_retried "$name"; then
    echo "test.sh: $name failed; no second run for it" >&2
    exit 1
  fi
done
echo "test.sh: second run of $(echo $failed) (window and browser suites only)" >&2
ctest --test-dir "$build" --output-on-failure --rerun-failed
