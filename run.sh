#!/usr/bin/env bash
# Sets up a fresh Debian 12 machine, builds and starts Ombrel.
set -euo pipefail
cd "$(dirname "$0")"
./scripts/bootstrap
./scripts/npm-install
./scripts/build
build=${OMBREL_BUILD_DIR:-build}
if [[ -x "$build/app/ombrel" ]]; then
  exec "$build/app/ombrel" "$@"
fi
echo "[ombrel] le programme n'est pas encore construit ; seules les bibliothèques et leurs tests existent (./test.sh les lance)." >&2
