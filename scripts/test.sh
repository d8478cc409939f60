#!/usr/bin/env bash
# Installs what the build needs (when missing), builds everything and runs
# every test: once as built for use, once under AddressSanitizer and
# UndefinedBehaviorSanitizer. Run as root on Debian 12.
set -euo pipefail

root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
"$root/scripts/install-deps.sh"

jobs="$(nproc)"
werror="${ZELM_WERROR:-ON}"

build_and_test() {
    local dir="$1"
    shift
    cmake -S "$root" -B "$dir" -DZELM_WERROR="$werror" "$@"
    cmake --build "$dir" -j "$jobs"
    (cd "$dir" && ctest -j "$jobs" --output-on-failure --timeout 120)
}

# Tests need no debuggers' information, and it is most of what the builds write: the build for use is optimised
# without it, the sanitizer build keeps line tables for its reports. The sanitizer build is lightly optimised, or
# the simulated machine under test runs many times slower; its warnings are the build for use's, less the
# maybe-uninitialized ones that the instrumentation makes the compiler report falsely inside the standard library.
# Its run records short allocation stacks (the simulated machine allocates at every access, and full stacks made
# the run many times slower) and runs each test binary whole only: every case once, without a sanitized process
# start per case. The test sources themselves are built unoptimised in both (CMakeLists.txt).
build_and_test "$root/build" -DCMAKE_BUILD_TYPE=Release -DCMAKE_CXX_FLAGS_RELEASE="-O2 -DNDEBUG"
ASAN_OPTIONS="detect_leaks=1:abort_on_error=1:malloc_context_size=8" \
    UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1" \
    build_and_test "$root/build-sanitize" -DZELM_SANITIZE=ON -DZELM_TEST_CASES_APART=OFF -DCMAKE_BUILD_TYPE=Debug \
    -DCMAKE_CXX_FLAGS_DEBUG="-O1 -g1 -Wno-maybe-uninitialized"
