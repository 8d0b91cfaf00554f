#!/usr/bin/env bash
# The colour conversion before and after a change, side by side in one run:
# builds ulc_bench_yuv (Release) of an older commit, from `git archive` in a
# folder of its own but with this tree's bench/yuv_bench.cpp (the same
# frames and ratios on both sides), and of this tree; then runs the two
# programs' ratio sections in turn, pinned to one core, for several rounds.
#
#   bash bench/yuv_before_after.sh [COMMIT] [CORE] [ROUNDS]
#       COMMIT  the "before" side (default 1fd708c), CORE the core to pin
#       to (default 2), ROUNDS how many times each side runs (default 3)
#
# Each ratio line is printed per round and side; the wall and CPU ratios of
# a line are taken against libyuv, swscale or the table form within the
# same program, so both sides are measured against the same references.
set -euo pipefail
cd "$(dirname "$0")/.."
commit=${1:-1fd708c}
core=${2:-2}
rounds=${3:-3}
jobs=${JOBS:-4}

before=build/before-$commit
mkdir -p "$before/src"
git archive "$commit" | tar -x -C "$before/src"
cp bench/yuv_bench.cpp "$before/src/bench/yuv_bench.cpp"
cmake -S "$before/src" -B "$before/build" -DCMAKE_BUILD_TYPE=Release -DULC_BENCH=ON >/dev/null
cmake --build "$before/build" -j"$jobs" --target ulc_bench_yuv >/dev/null
cmake -S . -B build/after -DCMAKE_BUILD_TYPE=Release -DULC_BENCH=ON >/dev/null
cmake --build build/after -j"$jobs" --target ulc_bench_yuv >/dev/null

for r in $(seq 1 "$rounds"); do
  for side in before after; do
    if [ "$side" = before ]; then program=$before/build/bench/ulc_bench_yuv; else
      program=build/after/bench/ulc_bench_yuv; fi
    echo "=== round $r, $side"
    taskset -c "$core" "$program" --benchmark_filter=NONE 2>/dev/null | grep ' / '
  done
done
