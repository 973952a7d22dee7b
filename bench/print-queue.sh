#!/usr/bin/env bash
# Printing the 10,000-row statement to a queue of the real print service against replaying the
# finished pages onto the same printer (target ratio <= 1.0), with the preview run beside it.
# Starts a private CUPS daemon of its own: its own state folder, a local socket and a loopback
# port, and one raw queue whose backend writes every job to a file there. Nothing of the
# machine's own print service is used or changed.
#   bench/print-queue.sh [port]   (default 6631)
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
port=${1:-6631}
"$root/scripts/install-deps.sh"
# The print service, installed here rather than for every build: its packaged daemon is kept from
# starting (policy-rc.d), as only the private one below is wanted.
installed=$(dpkg-query -W -f='${Status}\n' cups-daemon cups-client 2>/dev/null | grep -c 'install ok installed' || true)
if [ "$installed" != 2 ]; then
  policy=/usr/sbin/policy-rc.d
  made_policy=0
  if [ ! -e "$policy" ]; then
    printf '#!/bin/sh\nexit 101\n' > "$policy"
    chmod +x "$policy"
    made_policy=1
  fi
  DEBIAN_FRONTEND=noninteractive apt-get install -y --no-install-recommends cups-daemon cups-client \
    || { apt-get update && DEBIAN_FRONTEND=noninteractive apt-get install -y --no-install-recommends cups-daemon cups-client; }
  [ "$made_policy" = 1 ] && rm -f "$policy"
fi
cmake --preset bench >/dev/null
cmake --build build/bench --target bench_print

state=$(mktemp -d /tmp/tovmar-cups-XXXXXX)
chmod 755 "$state"
mkdir -p "$state"/{spool,tmp,run,cache,log,out,lib/backend}
# The daemon's helper programs, but for a backend of our own that copies the job to a file.
for part in /usr/lib/cups/*; do
  [ "$(basename "$part")" = backend ] || ln -s "$part" "$state/lib/"
done
cat > "$state/lib/backend/tofile" <<'BACKEND'
#!/bin/sh
# tofile:/path - writes the job to /path.
if [ $# -eq 0 ]; then
  echo 'direct tofile "Unknown" "Job to a file"'
  exit 0
fi
out=${DEVICE_URI#tofile:}
if [ -n "${6:-}" ]; then cat "$6" > "$out"; else cat > "$out"; fi
BACKEND
chmod 755 "$state/lib/backend/tofile"
chown lp:lp "$state"/out "$state"/spool "$state"/tmp "$state"/cache
chmod 0710 "$state"/spool
cat > "$state/cupsd.conf" <<CONF
Listen $state/cups.sock
Listen 127.0.0.1:$port
LogLevel warn
MaxJobs 0
PreserveJobHistory No
PreserveJobFiles No
<Location />
  Order allow,deny
  Allow localhost
</Location>
CONF
cat > "$state/cups-files.conf" <<CONF
ServerBin $state/lib
User lp
Group lp
SystemGroup root
RequestRoot $state/spool
TempDir $state/tmp
StateDir $state/run
CacheDir $state/cache
ServerRoot $state
ErrorLog $state/log/error_log
AccessLog $state/log/access_log
PageLog $state/log/page_log
Printcap $state/printcap
CONF
/usr/sbin/cupsd -f -c "$state/cupsd.conf" -s "$state/cups-files.conf" &
cupsd=$!
stop() {
  kill "$cupsd" 2>/dev/null || true
  wait "$cupsd" 2>/dev/null || true
  rm -rf "$state"
}
trap stop EXIT
export CUPS_SERVER="$state/cups.sock"
for _ in $(seq 100); do
  lpstat -r >/dev/null 2>&1 && break
  sleep 0.1
done
lpstat -r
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
