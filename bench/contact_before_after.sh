#!/usr/bin/env bash
# The contact export before and after a change, side by side in one run:
# builds ulc_bench_contact (Release) of an older commit, from `git archive` in
# a folder of its own but with this tree's bench/contact_bench.cpp (the same
# contact, files and floor on both sides), and of this tree; then runs the
# two programs in turn, pinned to one core, for several rounds, and prints
# each counter's range and median per side.
#
#   bash bench/contact_before_after.sh [COMMIT] [CORE] [ROUNDS] [FILTER]
#       COMMIT  the "before" side (default 9d40d68), CORE the core to pin to
#       (default 2), ROUNDS how many times each side runs (default 6), FILTER
#       the benchmarks (default the cold and warm export and the cold load)
#
# The export's ratios are taken against the fopen/fprintf/fclose floor
# within the same program and iteration, so both sides are measured against
# the same reference; the floor's own time moves with the machine's load.
set -euo pipefail
cd "$(dirname "$0")/.."
commit=${1:-9d40d68}
core=${2:-2}
rounds=${3:-6}
filter=${4:-ExportContact|LoadContactCold}
jobs=${JOBS:-4}

before=build/before-$commit
mkdir -p "$before/src"
git archive "$commit" | tar -x -C "$before/src"
cp bench/contact_bench.cpp bench/BenchDevice.h "$before/src/bench/"
cmake -S "$before/src" -B "$before/build" -DCMAKE_BUILD_TYPE=Release -DULC_BENCH=ON >/dev/null
cmake --build "$before/build" -j"$jobs" --target ulc_bench_contact >/dev/null
cmake -S . -B build/after -DCMAKE_BUILD_TYPE=Release -DULC_BENCH=ON >/dev/null
cmake --build build/after -j"$jobs" --target ulc_bench_contact >/dev/null

lines=$(mktemp)
trap 'rm -f "$lines"' EXIT
for r in $(seq 1 "$rounds"); do
  for side in before after; do
    if [ "$side" = before ]; then program=$before/build/bench/ulc_bench_contact; else
      program=build/after/bench/ulc_bench_contact; fi
    taskset -c "$core" "$program" --benchmark_filter="$filter" 2>/dev/null |
      grep '^BM_' | sed "s/^/$side /" | tee -a "$lines"
  done
done

python3 - "$lines" <<'EOF'
import re, statistics, sys
runs = {}
for line in open(sys.argv[1]):
    side, name, rest = line.split(None, 2)
    counters = {k.strip(): float(v) for k, v in re.findall(r'([a-z][a-z /]*)=([0-9.]+)k?', rest)}
    runs.setdefault((name, side), []).append(counters)
print()
for (name, side), done in sorted(runs.items()):
    parts = []
    for key in done[0]:
        values = [c[key] for c in done if key in c]
        parts.append(f"{key} {min(values):.3f}-{max(values):.3f} (median {statistics.median(values):.3f})")
    print(f"{name} {side} ({len(done)} runs): " + ", ".join(parts))
EOF
