#!/usr/bin/env bash
# Installs the Debian packages the build needs, and those named as arguments,
# only those that are missing.
set -euo pipefail

packages=(g++ cmake make ninja-build lld pkg-config libgtest-dev libgmock-dev libsafec-dev nlohmann-json3-dev clang-format "$@")
missing=()
for package in "${packages[@]}"; do
    if ! dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q "install ok installed"; then
        missing+=("$package")
    fi
done
if ((${#missing[@]} > 0)); then
    echo "Installing: ${missing[*]}"
    export DEBIAN_FRONTEND=noninteractive
    apt-get update
    apt-get install -y --no-install-recommends "${missing[@]}"
fi
