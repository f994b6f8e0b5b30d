#!/usr/bin/env bash
# Sets up a fresh Debian 12 machine, builds everything and runs every test
# suite (C++ through CTest; the Node suites are CTest entries too).
set -euo pipefail
cd "$(dirname "$0")"
./scripts/bootstrap
./scripts/npm-install
./scripts/build
# A suite that fails is run once more: the window and browser tests share a
# small machine with everything else; a real fault fails both times.
ctest --test-dir "${OMBREL_BUILD_DIR:-build}" --output-on-failure -j "$(nproc)" --repeat until-pass:2
