#!/usr/bin/env bash
# Start-up until the main window is on screen: tovmar against a bare Qt program that shows one
# empty widget, both built with the bench preset's flags and measured side by side by hyperfine.
# A preloaded probe ends each process at its first window's expose. Prints the ratio.
# Target: ratio <= 1.3.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
"$root/scripts/install-deps.sh"
cmake --preset bench >/dev/null
cmake --build build/bench --target tovmar startup_bare startup_probe

work=$(mktemp -d)
pids=()
cleanup() {
  local p
  for p in "${pids[@]}"; do kill "$p" 2>/dev/null || true; wait "$p" 2>/dev/null || true; done
  rm -rf "$work"
}
trap cleanup EXIT

# A real X server measures what a user waits for; without one, a private virtual display.
if [ -z "${DISPLAY:-}" ]; then
  n=99
  while [ -e "/tmp/.X11-unix/X$n" ] || [ -e "/tmp/.X$n-lock" ]; do n=$((n + 1)); done
  auth="$work/Xauthority"
  touch "$auth"
  xauth -q -f "$auth" add ":$n" . "$(od -An -N16 -tx1 /dev/urandom | tr -d ' \n')"
  Xvfb ":$n" -screen 0 1280x1024x24 -nolisten tcp -auth "$auth" >"$work/xvfb.log" 2>&1 &
  pids+=($!)
  for _ in $(seq 100); do [ -S "/tmp/.X11-unix/X$n" ] && break; sleep 0.05; done
  export DISPLAY=":$n" XAUTHORITY="$auth"
fi
unset WAYLAND_DISPLAY QT_QPA_PLATFORM
# No settings file: start-up reads none and connects to nothing either way.
mkdir -p "$work/config"
export XDG_CONFIG_HOME="$work/config"

probe="$root/build/bench/bench/startup_bench/libstartup_probe.so"
csv="$work/startup.csv"
hyperfine -N --warmup 5 --runs 40 --export-csv "$csv" \
  -n bare "env LD_PRELOAD=$probe $root/build/bench/bench/startup_bench/startup_bare" \
  -n tovmar "env LD_PRELOAD=$probe $root/build/bench/app/tovmar"

awk -F, 'NR > 1 { mean[$1] = $2 } END {
  printf "start-up to the main window on screen: tovmar %.1f ms, bare Qt %.1f ms, ratio %.2f (target <= 1.3)\n",
         mean["tovmar"] * 1000, mean["bare"] * 1000, mean["tovmar"] / mean["bare"] }' "$csv"
