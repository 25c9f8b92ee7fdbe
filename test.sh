#!/usr/bin/env bash
# Installs what is missing, builds Kestramark with its tests and benchmarks
# and runs every test.
#
# Usage: ./test.sh           build in ./build and run the tests
#        ./test.sh --asan    build in ./build-asan with AddressSanitizer and
#                            UndefinedBehaviorSanitizer (no benchmarks) and run
#                            the tests under them; leaks of fontconfig and
#                            glibc are suppressed (cmake/lsan.supp)
set -euo pipefail
cd "$(dirname "$0")"
source cmake/setup.sh

case "${1:-}" in
"")
    km_install_missing
    km_build build all
    cd build
    ctest --output-on-failure -j "$(nproc)"
    ;;
--asan)
    km_install_missing
    km_build build-asan all -DKM_ASAN=ON -DKM_BENCH=OFF
    export ASAN_OPTIONS="detect_leaks=1:abort_on_error=1"
    export LSAN_OPTIONS="suppressions=$PWD/cmake/lsan.supp:print_suppressions=0"
    export UBSAN_OPTIONS="halt_on_error=1:print_stacktrace=1"
    cd build-asan
    ctest --output-on-failure -j "$(nproc)"
    ;;
*)
    sed -n '5,9s/^# \{0,1\}//p' "$0" >&2
    exit 2
    ;;
esac
