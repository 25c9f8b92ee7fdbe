#!/usr/bin/env bash
# Installs what is missing, builds the Kestramark program (not the tests or
# benchmarks) and starts it.
set -euo pipefail
cd "$(dirname "$0")"
source cmake/setup.sh
km_install_missing
km_build build Kestramark
exec ./build/src/app/Kestramark "$@"
