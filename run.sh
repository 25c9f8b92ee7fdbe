#!/usr/bin/env bash
# Installs what is missing, builds Kestramark and starts it.
set -euo pipefail
cd "$(dirname "$0")"
source cmake/setup.sh
km_install_missing
km_build OFF
exec ./build/src/app/Kestramark "$@"
