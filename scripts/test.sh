#!/usr/bin/env bash
# Installs what the build needs (when missing), builds everything and runs
# every test: once as built for use, once under AddressSanitizer and
# UndefinedBehaviorSanitizer. Run as root on Debian 12.
set -euo pipefail

root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
"$root/scripts/install-deps.sh"

jobs="$(nproc)"
werror="${ZELM_WERROR:-ON}"
dir="$root/build"

# One tree holds both: the libraries and programs as built for use, and their sanitized copies (<name>_san) that
# each test is linked against a second time from the same objects (cmake/targets.cmake). Tests need no debuggers'
# information, and it is most of what a build writes: the build for use is optimised without it, the copies keep
# line tables for their reports. A tree configured earlier keeps its generator.
generator=()
if [[ ! -f "$dir/CMakeCache.txt" ]]; then
    generator=(-G Ninja)
fi
cmake -S "$root" -B "$dir" "${generator[@]}" -DZELM_WERROR="$werror" -DZELM_SANITIZED_COPIES=ON \
    -DCMAKE_BUILD_TYPE=Release -DCMAKE_CXX_FLAGS_RELEASE="-O2 -DNDEBUG"
cmake --build "$dir" -j "$jobs"
# The sanitized runs are the longest and start first (their COST); each case as built for use runs as its own
# entry, every binary also whole.
(cd "$dir" && ctest -j "$jobs" --output-on-failure --timeout 120)
