#!/usr/bin/env bash
# Builds the tools and runs them against the bundled simulated machine.
set -euo pipefail

root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
"$root/scripts/install-deps.sh"
cmake -S "$root" -B "$root/build-demo" -DZELM_TESTS=OFF
cmake --build "$root/build-demo" -j "$(nproc)"

if [[ ! -x "$root/build-demo/rendlet/rendlet-sim" ]]; then
    echo "Rendlet and Telvis are not built yet: only the shared framework and the simulated machine exist."
    exit 0
fi
