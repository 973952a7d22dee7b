#!/usr/bin/env bash
# The preview run against the GUI thread (50,000 rows) and printing to PDF against previewing
# (10,000 rows); prints the figures and their targets.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
"$root/scripts/install-deps.sh"
cmake --preset bench >/dev/null
cmake --build build/bench --target bench_preview
QT_QPA_PLATFORM=offscreen build/bench/bench/preview/bench_preview
