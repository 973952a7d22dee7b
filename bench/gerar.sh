#!/usr/bin/env bash
# "Gerar" on a 100,000-row month through the real window against the data module's own open of
# the same rows; prints the ratio (target <= 1.2). Uses the database bench/data-open.sh builds.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
db="$root/build/bench/data/rows100000.fdb"
if [ ! -f "$db" ]; then
  "$root/bench/data-open.sh" >/dev/null
fi
cmake --preset bench >/dev/null
cmake --build build/bench --target bench_gerar
QT_QPA_PLATFORM=offscreen build/bench/bench/bench_gerar "$db" 7
