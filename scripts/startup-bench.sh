#!/usr/bin/env bash
# Start-up until the main window is on screen: tovmar against a bare Qt program that shows one
# window with a label in the main window's font (so it finds and loads fonts too), both built
# with the bench preset's flags. A preloaded probe ends each process at its first window's
# expose. The two are run alternately, so that a change in the machine's load falls on both.
# Prints the ratio of the medians (and of the means). Target: ratio <= 1.3.
#   RUNS=<n> (default 40) runs of each after 5 warm-up runs of each.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
. "$root/scripts/xvfb.sh"
"$root/scripts/install-deps.sh"
cmake --preset bench >/dev/null
cmake --build build/bench --target tovmar startup_bare startup_probe

scratch_with_cleanup

# A real X server measures what a user waits for; without one, a private virtual display.
if [ -z "${DISPLAY:-}" ]; then
  start_private_display "$work" || exit 1
fi
unset WAYLAND_DISPLAY QT_QPA_PLATFORM
# No settings file: start-up reads none and connects to nothing either way.
mkdir -p "$work/config"
export XDG_CONFIG_HOME="$work/config"

probe="$root/build/bench/bench/startup_bench/libstartup_probe.so"
bare="$root/build/bench/bench/startup_bench/startup_bare"
tovmar="$root/build/bench/app/tovmar"
runs="${RUNS:-40}"
times="$work/startup.txt"

# Wall time of one start in milliseconds; a start that fails ends the bench.
one() {
  local start end
  start=${EPOCHREALTIME/,/.}
  LD_PRELOAD="$probe" "$1" >/dev/null 2>&1 || { echo "startup-bench: $1 failed" >&2; exit 1; }
  end=${EPOCHREALTIME/,/.}
  echo "$2 $(awk -v s="$start" -v e="$end" 'BEGIN { printf "%.3f", (e - s) * 1000 }')"
}

for _ in 1 2 3 4 5; do one "$bare" warm >/dev/null; one "$tovmar" warm >/dev/null; done
: >"$times"
for _ in $(seq "$runs"); do
  one "$bare" bare >>"$times"
  one "$tovmar" tovmar >>"$times"
done

for name in bare tovmar; do
  awk -v n="$name" '$1 == n { print $2 }' "$times" | sort -g >"$work/$name.sorted"
done
median() { awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }' "$1"; }
mean() { awk '{ s += $1 } END { print s / NR }' "$1"; }
awk -v bm="$(median "$work/bare.sorted")" -v tm="$(median "$work/tovmar.sorted")" \
    -v ba="$(mean "$work/bare.sorted")" -v ta="$(mean "$work/tovmar.sorted")" -v runs="$runs" 'BEGIN {
  printf "start-up to the main window on screen, %d alternated runs each:\n", runs
  printf "  median: tovmar %.1f ms, bare Qt window with a label %.1f ms, ratio %.2f (target <= 1.3)\n", tm, bm, tm / bm
  printf "  mean:   tovmar %.1f ms, bare Qt window with a label %.1f ms, ratio %.2f\n", ta, ba, ta / ba }'
