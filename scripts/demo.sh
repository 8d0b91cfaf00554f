#!/usr/bin/env bash
# Builds the library and the device simulator, then runs 'ulcsim demo' on the
# default device (created on first use).
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh demo
cmake -S . -B build/release -DCMAKE_BUILD_TYPE=Release -DULC_TESTS=OFF >/dev/null
cmake --build build/release -j"$(nproc)" --target ulcsim
exec build/release/ulcsim demo
