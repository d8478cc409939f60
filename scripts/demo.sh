#!/usr/bin/env bash
# Builds the tools and runs them against the bundled simulated machine.
set -euo pipefail

root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
"$root/scripts/install-deps.sh"
cmake -S "$root" -B "$root/build-demo" -DZELM_TESTS=OFF
cmake --build "$root/build-demo" -j "$(nproc)"

bin="$root/build-demo/rendlet"
if [[ ! -x "$bin/rendlet-sim" ]]; then
    echo "demo: $bin/rendlet-sim was not built" >&2
    exit 1
fi

# Each run works in its own folder (the tool writes error.log and the
# restore point there) and leaves the record of what it did to the machine.
work="$root/build-demo/demo-run"
rm -rf "$work"
mkdir -p "$work"
cd "$work"
export ZELM_SIM_MACHINE="$root/rendlet/machines/healthy.json"

echo
echo "=== The simulated machine: $ZELM_SIM_MACHINE"
echo
echo "=== rendlet-sim -fwver   (the running firmware's version)"
ZELM_SIM_RECORD="$work/fwver-record.json" "$bin/rendlet-sim" -fwver

echo
echo "=== rendlet-make-image update.bin"
"$bin/rendlet-make-image" update.bin

echo
echo "=== rendlet-sim -fwver update.bin   (the image's version)"
ZELM_SIM_RECORD="$work/image-record.json" "$bin/rendlet-sim" -fwver update.bin

echo
echo "=== rendlet-sim -f update.bin -y   (a full update)"
# The progress lines rewrite themselves with carriage returns; shown one per line here.
ZELM_SIM_RECORD="$work/update-record.json" "$bin/rendlet-sim" -f update.bin -y | tr '\r' '\n'

echo
sent="$(grep -c '"kind": "vobi_send"' "$work/update-record.json" || true)"
echo "=== The update sent $sent messages to the simulated firmware; the record is $work/update-record.json"

# The information tool on the bundled corporate machine.
tbin="$root/build-demo/telvis"
if [[ ! -x "$tbin/telvis-sim" ]]; then
    echo "demo: $tbin/telvis-sim was not built" >&2
    exit 1
fi
export ZELM_SIM_MACHINE="$root/telvis/machines/healthy-corporate.json"

echo
echo "=== The simulated machine: $ZELM_SIM_MACHINE"
echo
echo "=== telvis-sim   (the report)"
ZELM_SIM_RECORD="$work/report-record.json" "$tbin/telvis-sim"

echo
echo "=== telvis-sim -FEAT \"FW Version\"   (one feature)"
ZELM_SIM_RECORD="$work/feature-record.json" "$tbin/telvis-sim" -FEAT "FW Version"

echo
echo "=== telvis-sim -FWSTS   (the firmware status registers)"
ZELM_SIM_RECORD="$work/fwsts-record.json" "$tbin/telvis-sim" -FWSTS
echo
echo "=== The records of the information tool's runs are in $work"
