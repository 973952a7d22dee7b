#!/usr/bin/env bash
# Builds tovmar and runs its whole test suite, on a fresh Debian 12 machine as on a developer's.
#   scripts/test.sh            the normal build (build/dev)
#   scripts/test.sh --asan     built with AddressSanitizer and UndefinedBehaviorSanitizer (build/asan)
#   scripts/test.sh --tsan     built with ThreadSanitizer (build/tsan)
# The tests that need a database server get a private Firebird server on loopback, started here
# and stopped at the end, on port TOVMAR_FB_PORT or, when that is not set, on a free port, so that
# two runs on one machine do not collide.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"

preset=dev
case "${1:-}" in
  --asan) preset=dev-asan ;;
  --tsan) preset=dev-tsan ;;
  "") ;;
  *) echo "usage: $0 [--asan|--tsan]" >&2; exit 2 ;;
esac

"$root/scripts/install-deps.sh"

cmake --preset "$preset"
case "$preset" in
  dev) builddir=build/dev ;;
  dev-asan) builddir=build/asan ;;
  dev-tsan) builddir=build/tsan ;;
esac
cmake --build "$builddir" -j "$(nproc)"

# A private server for the server tests; it must come up, or the run fails.
export TOVMAR_FB_STATE="$root/$builddir/fbserver"
"$root/scripts/fbserver.sh" start
trap '"$root/scripts/fbserver.sh" stop || true' EXIT
eval "$("$root/scripts/fbserver.sh" env)"
export TOVMAR_TEST_FB_SERVER TOVMAR_TEST_FB_PASSWORD_FILE

# The sanitizers' options and suppressions are set on every test by tests/CMakeLists.txt, so
# that ctest run by hand checks the same way.
ctest --test-dir "$builddir" --output-on-failure -j "$(nproc)" --timeout 600
