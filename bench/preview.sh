#!/usr/bin/env bash
# The preview run against the GUI thread: "Imprimir" in the real main window over 50,000 and
# 1,000,000 rows on a private Xvfb display (a real X server: moving the grid asks it where the
# pointer is), and printing to PDF against previewing (10,000 rows); prints the figures and their
# targets. BENCH_RUNS=<n> (default 3) previews of each size; the medians count.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
. "$root/scripts/xvfb.sh"
"$root/scripts/install-deps.sh"
cmake --preset bench >/dev/null
cmake --build build/bench --target bench_preview

scratch_with_cleanup
start_private_display "$work" || exit 1
unset WAYLAND_DISPLAY
# No settings file: the bench reads none and connects to nothing.
mkdir -p "$work/config"
export XDG_CONFIG_HOME="$work/config"
BENCH_RUNS="${BENCH_RUNS:-3}" QT_QPA_PLATFORM=xcb build/bench/bench/preview/bench_preview
