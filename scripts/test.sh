#!/usr/bin/env bash
# Builds everything and runs every test (Linux; and the Windows suite under Wine with --windows).
set -euo pipefail
cd "$(dirname "${BASH_SOURCE[0]}")/.."
scripts/install-deps.sh "$@"
BUILD=${BUILD:-build}
cmake -S . -B "$BUILD" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$BUILD" --parallel
ctest --test-dir "$BUILD" --output-on-failure --parallel "$(nproc)" --timeout 300
