#!/usr/bin/env bash
# Printing the 10,000-row statement to a queue of the real print service against replaying the
# finished pages onto the same printer (target ratio <= 1.0), with the preview run beside it.
# Starts a private CUPS daemon of its own (scripts/cupsd.sh): its own state folder, a local socket
# and a loopback port, and one raw queue whose backend writes every job to a file there. Nothing
# of the machine's own print service is used or changed.
#   bench/print-queue.sh [port]   (default 6631)
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
port=${1:-6631}
"$root/scripts/install-deps.sh"
cmake --preset bench >/dev/null
cmake --build build/bench --target bench_print

state=$(mktemp -d /tmp/tovmar-cups-XXXXXX)
eval "$("$root/scripts/cupsd.sh" start "$state" "$port")"
trap '"$root/scripts/cupsd.sh" stop "$state"' EXIT
export CUPS_SERVER
# A raw queue: the job reaches the file as the program sent it, with no filter in between.
lpadmin -p tovmar -E -v "tofile:$state/out/job" -m raw 2>/dev/null
lpadmin -d tovmar

QT_QPA_PLATFORM=offscreen BENCH_QUEUE=tovmar build/bench/bench/print_queue/bench_print
# The daemon writes the jobs after the program has handed them over.
for _ in $(seq 600); do
  [ -z "$(lpstat -o tovmar)" ] && break
  sleep 0.1
done
echo "last job as the queue's device wrote it: $(stat -c %s "$state/out/job") bytes"
