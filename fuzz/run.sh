#!/usr/bin/env bash
# Builds the fuzz targets with clang and runs each for a bounded time (default 60 s):
#   fuzz/run.sh [seconds]
# The run starts from the seed corpus (real prepared reports) and the regression corpus
# (inputs that once crashed or hung a loader); new findings are written to build/fuzz/findings.
# A crash, an input slower than the time limit or a sanitizer report fails the script.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
seconds=${1:-60}
"$root/scripts/install-deps.sh"

CC=clang CXX=clang++ cmake -S fuzz -B build/fuzz -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build/fuzz -j "${FUZZ_JOBS:-$(nproc)}"

work=build/fuzz/corpus/qrfile
findings=build/fuzz/findings/qrfile
mkdir -p "$work" "$findings"
export QT_QPA_PLATFORM=offscreen
export ASAN_OPTIONS=detect_leaks=0:abort_on_error=1
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
# The regression corpus holds whole files, checksum included; the fuzzer's inputs leave it out.
regression=$(mktemp -d)
trap 'rm -rf "$regression"' EXIT
for f in tests/platform/report/data/qrp-regression/*.QRP; do
  size=$(stat -c %s "$f")
  if [ "$size" -gt 32 ]; then head -c $((size - 32)) "$f" > "$regression/$(basename "$f")"; fi
done
# Inputs up to 1 MB reach pages past every bound on drawing work; an input that takes longer than
# the time limit (a page that would stall the preview) is a finding. The target is built with
# sanitizers, which draw a few times slower than the program does.
build/fuzz/fuzz_qrfile -max_total_time="$seconds" -timeout="${FUZZ_TIMEOUT:-5}" -rss_limit_mb=2048 -max_len=1048576 \
  -artifact_prefix="$findings/" "$work" fuzz/corpus/qrfile "$regression"
