#!/usr/bin/env bash
# Installs what is missing, builds Kestramark with its tests and runs them all.
set -euo pipefail
cd "$(dirname "$0")"
source cmake/setup.sh
km_install_missing
km_build ON
cd build
ctest --output-on-failure -j "$(nproc)"
