#!/usr/bin/env bash
# The grid's editing on a large table: inserting, storing and deleting a row in the middle of
# 100,000 rows with a repaint of the visible page after each change, against the same on 100 rows
# (target ratio <= 2).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
"$root/scripts/install-deps.sh"
cmake --preset bench >/dev/null
cmake --build build/bench --target bench_grid_edit

bench=$(find build/bench -type f -name bench_grid_edit -perm -u+x | head -n 1)
QT_QPA_PLATFORM=offscreen "$bench"
