#!/usr/bin/env bash
# Builds the library and the device simulator, then runs 'ulcsim demo' on the
# default device (created on first use).
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh demo
mkdir -p build/release
log=build/release/build.log
echo "Building ulcsim (log: $log)..."
if ! { cmake -S . -B build/release -DCMAKE_BUILD_TYPE=Release -DULC_TESTS=OFF &&
       cmake --build build/release -j"$(nproc)" --target ulcsim; } >"$log" 2>&1; then
  cat "$log" >&2
  echo "demo: the build failed" >&2
  exit 1
fi
exec build/release/ulcsim demo
