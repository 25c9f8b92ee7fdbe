#!/usr/bin/env bash
# Installs what is missing, builds Kestramark with its tests and benchmarks
# and runs every test.
#
# Usage: ./test.sh [LABEL]         build in ./build and run every test, or
#                                  only those labelled LABEL: core, forms,
#                                  app or readers (then only their programs
#                                  are built)
#        ./test.sh --asan [LABEL]  the same in ./build-asan with
#                                  AddressSanitizer and UndefinedBehavior-
#                                  Sanitizer (no benchmarks); leaks of
#                                  fontconfig and glibc are suppressed
#                                  (cmake/lsan.supp)
set -euo pipefail
cd "$(dirname "$0")"
source cmake/setup.sh

usage() {
    sed -n '5,13s/^# \{0,1\}//p' "$0" >&2
    exit 2
}

jobs="${KM_JOBS:-$(nproc)}"
# Half of a test run is spent waiting (pseudo-terminals, timers, child
# programs), so twice as many tests run at once as there are build jobs:
# on two cores the run takes three quarters of the time. The sanitizer
# run, several times heavier per test, keeps one job per core.
test_jobs=$((2 * jobs))
tree=build
options=()
if [ "${1:-}" = "--asan" ]; then
    tree=build-asan
    options=(-DKM_ASAN=ON -DKM_BENCH=OFF)
    test_jobs=$jobs
    # The crash reporter's own handlers are what its tests check; the
    # sanitizer otherwise keeps SIGSEGV and its kin to itself.
    export ASAN_OPTIONS="allow_user_segv_handler=1:detect_leaks=1:abort_on_error=1"
    export LSAN_OPTIONS="suppressions=$PWD/cmake/lsan.supp:print_suppressions=0"
    export UBSAN_OPTIONS="halt_on_error=1:print_stacktrace=1"
    shift
fi
label="${1:-}"
case "$label" in
"") target=all ;;
core | forms | app | readers) target="km_tests_$label" ;;
*) usage ;;
esac
[ $# -le 1 ] || usage

km_install_missing
km_build "$tree" "$target" "${options[@]}"
cd "$tree"
ctest --output-on-failure -j "$test_jobs" ${label:+-L "^$label\$"}
