#!/usr/bin/env bash
# The crafted prepared reports of the regression corpus: each one the loader takes has every page
# drawn as the preview draws it at "Zoom to width" on a full-HD screen, and the slowest page is
# printed against its target (well under a second); the others print the loader's refusal.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
"$root/scripts/install-deps.sh"
cmake --preset bench >/dev/null
cmake --build build/bench --target bench_page_drawing
bench=$(find build/bench -type f -name bench_page_drawing -perm -u+x | head -n 1)
QT_QPA_PLATFORM=offscreen "$bench" tests/platform/report/data/qrp-regression/*.QRP
