#!/usr/bin/env bash
# Checks that the C++ files changed since the style was last applied (the
# last commit that touched .clang-format) follow .clang-format. With
# --all, checks every C++ file.
set -euo pipefail

root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
cd "$root"

if ! command -v clang-format >/dev/null; then
    echo "check-format: clang-format is not installed (scripts/install-deps.sh installs it)" >&2
    exit 1
fi

base=""
if [[ "${1:-}" != "--all" ]]; then
    base="$(git log -1 --format=%H -- .clang-format 2>/dev/null || true)"
fi
if [[ -n "$base" ]]; then
    mapfile -t files < <({ git diff --name-only --diff-filter=d "$base" -- '*.cpp' '*.h'
                           git ls-files --others --exclude-standard -- '*.cpp' '*.h'; } | sort -u)
else
    mapfile -t files < <(git ls-files -- '*.cpp' '*.h')
fi

if ((${#files[@]} == 0)); then
    echo "check-format: no changed C++ files"
    exit 0
fi
clang-format --dry-run --Werror "${files[@]}"
echo "check-format: ${#files[@]} file(s) follow .clang-format"
