#!/usr/bin/env bash
# Builds the fuzz targets of the parsers of outside input with clang 14 in
# build-fuzz/ and runs every one on a copy of its seed corpus for the given
# seconds each (default 60), as many side by side as there are cores (so in
# rounds of that many), 10 s at most per input. Fails on any crash, sanitizer
# report, leak or time-out, keeping the input in build-fuzz/findings/<target>/
# and printing the command that replays it.
# Run as root on Debian 12. ZELM_FUZZ_BUILD_DIR names another build folder.
#   scripts/fuzz.sh [seconds per target]
set -euo pipefail

root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
seconds="${1:-60}"
if ! [[ "$seconds" =~ ^[0-9]+$ ]] || ((seconds == 0)); then
    echo "usage: scripts/fuzz.sh [seconds per target]" >&2
    exit 2
fi

# The libFuzzer runtime is only recommended by clang's own packages, and
# these are installed without recommendations.
"$root/scripts/install-deps.sh" clang-14 libclang-rt-14-dev

build="${ZELM_FUZZ_BUILD_DIR:-$root/build-fuzz}"
cores="$(nproc)"
CC=clang-14 CXX=clang++-14 cmake -S "$root" -B "$build" -DZELM_FUZZ=ON
cmake --build "$build" -j "$cores"
# Every target runs on the simulated machine only.
(cd "$build/fuzz" && ctest -j "$cores" --output-on-failure -R '\.LinksSimulatedMachine$')

mapfile -t targets < <(grep -v '^$' "$build/fuzz/fuzz_targets.txt")
if ((${#targets[@]} == 0)); then
    echo "no fuzz targets" >&2
    exit 1
fi
rounds=$(((${#targets[@]} + cores - 1) / cores))
echo "Fuzzing ${#targets[@]} targets for ${seconds} s each, ${cores} at a time (about $((rounds * seconds)) s)"

logs="$build/logs"
rm -rf "$logs" "$build/findings"
mkdir -p "$logs"

run_target() {
    local target="$1"
    local corpus="$build/corpus/$target"
    local findings="$build/findings/$target"
    # The fuzzer adds what it finds to its first folder: a copy, so the
    # checked-in seeds stay as they are.
    rm -rf "$corpus"
    mkdir -p "$corpus" "$findings"
    if [[ -d "$root/fuzz/corpus/$target" ]]; then
        cp -R "$root/fuzz/corpus/$target/." "$corpus/"
    fi
    local status=0
    # The outer limit only catches a fuzzer that does not stop by itself.
    UBSAN_OPTIONS="print_stacktrace=1" timeout --kill-after=10 $((seconds + 120)) \
        "$build/fuzz/$target" -max_total_time="$seconds" -timeout=10 -print_final_stats=1 \
        -artifact_prefix="$findings/" "$corpus" >/dev/null 2>"$logs/$target.log" || status=$?
    echo "$status" >"$logs/$target.status"
}

for target in "${targets[@]}"; do
    while (($(jobs -rp | wc -l) >= cores)); do
        wait -n || true
    done
    run_target "$target" &
done
wait

failed=0
for target in "${targets[@]}"; do
    status="$(cat "$logs/$target.status" 2>/dev/null || echo missing)"
    mapfile -t found < <(find "$build/findings/$target" -type f 2>/dev/null | sort)
    if [[ "$status" == 0 && ${#found[@]} -eq 0 ]]; then
        runs="$(grep -o 'stat::number_of_executed_units: *[0-9]*' "$logs/$target.log" | grep -o '[0-9]*$' || true)"
        echo "$target: clean (${runs:-?} inputs)"
        continue
    fi
    failed=1
    echo "$target: FINDING (exit status $status), log $logs/$target.log"
    grep -E '^(==[0-9]+==ERROR|SUMMARY|.*runtime error|ALARM|.*-timeout)' "$logs/$target.log" | head -5 || true
    for input in "${found[@]}"; do
        echo "  replay: $build/fuzz/$target $input"
    done
    if ((${#found[@]} == 0)); then
        echo "  no input kept; see the log"
    fi
done
exit "$failed"
