#!/usr/bin/env bash
# The report engine: a run of the statement over 10,000 rows into prepared pages beside the floor
# of painting the same texts and lines straight into QPictures (target ratio <= 1.0, alternated
# runs, medians), the page store's bytes per page beside the pictures' (target >= 3x fewer), and the peak
# memory a 1,000-page run adds to the process (target <= 20 MB; the page store moves to its
# temporary file past 100,000 bytes).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
"$root/scripts/install-deps.sh"
cmake --preset bench >/dev/null
cmake --build build/bench --target bench_report

bench=$(find build/bench -type f -name bench_report -perm -u+x | head -n 1)
QT_QPA_PLATFORM=offscreen "$bench" --benchmark_counters_tabular=true --benchmark_enable_random_interleaving=true
QT_QPA_PLATFORM=offscreen "$bench" --memory
