#!/usr/bin/env bash
# Sets up a fresh Debian 12 machine, builds everything and runs every test
# suite (C++ through CTest; the Node suites are CTest entries too).
set -euo pipefail
cd "$(dirname "$0")"
# Each stage prints how long it took, so a slow CI run shows where its time
# went; the summary line repeats them all when the run ends, however it ends.
stages=()
stage() {
  local name=$1 start=$SECONDS status=0
  shift
  "$@" || status=$?
  local took=$((SECONDS - start))
  stages+=("$name $((took / 60)) min $((took % 60)) s")
  echo "test.sh: $name : $((took / 60)) min $((took % 60)) s" >&2
  return "$status"
}
summary() {
  local IFS=','
  echo "test.sh: durées : ${stages[*]}; total $((SECONDS / 60)) min $((SECONDS % 60)) s" >&2
}
trap summary EXIT
stage bootstrap ./scripts/bootstrap
stage "npm install" ./scripts/npm-install
# The benchmarks are no part of the test run: on a machine of two cores
# they were three minutes of its build.
stage build env OMBREL_BUILD_BENCH="${OMBREL_BUILD_BENCH:-OFF}" ./scripts/build
build=${OMBREL_BUILD_DIR:-build}
# The window and browser suites share a small machine with everything else,
# so each of them gets one more run when it fails; any other suite that fails
# has a fault to find and fails the run at once. Their names say which they
# are: the window suites end in _xvfb, the browser suites hold "chromium".
is_retried() { [[ $1 == *chromium* || $1 == *_xvfb ]]; }
# Twice as many CTest slots as cores: most entries that start programs wait
# on a page, a window or the network (under two thirds of a core each, see
# app/CMakeLists.txt), and at one slot a core a machine of two cores sat half
# idle through them. An entry that keeps its cores busy says so (PROCESSORS).
run_tests() { ctest --test-dir "$build" --output-on-failure -j "$((2 * $(nproc)))"; }
if stage tests run_tests; then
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
rerun() { ctest --test-dir "$build" --output-on-failure --rerun-failed; }
stage "second run" rerun
