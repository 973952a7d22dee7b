#!/usr/bin/env bash
# A private CUPS daemon for the print tests and benchmarks: its own state folder, a local socket
# there and, when asked, a loopback port. Its queues' device "tofile:/path" is a backend of our
# own that writes each job to that file. Nothing of the machine's own print service is used or
# changed. Needs root, as the daemon hands its backends over to the lp user.
#
#   scripts/cupsd.sh start STATE [PORT]   start it in STATE (made if missing) and wait until it
#                                         answers; prints what the clients read, for eval:
#                                             export CUPS_SERVER=STATE/cups.sock
#   scripts/cupsd.sh stop STATE           stop it and remove STATE
#
# A queue whose jobs land in STATE/out/NAME:
#   lpadmin -p NAME -E -v tofile:STATE/out/NAME -m raw
set -euo pipefail

command=${1:-}
state=${2:-}
port=${3:-}
if [ -z "$command" ] || [ -z "$state" ]; then
  echo "usage: cupsd.sh start STATE [PORT] | stop STATE" >&2
  exit 2
fi

case "$command" in
start)
  if [ "$(id -u)" -ne 0 ]; then
    echo "cupsd.sh: the print service's daemon needs root" >&2
    exit 1
  fi
  mkdir -p "$state"
  state=$(cd "$state" && pwd)
  chmod 755 "$state"
  mkdir -p "$state"/{spool,tmp,run,cache,log,out,lib/backend}
  # The daemon's helper programs, but for a backend of our own that copies the job to a file.
  for part in /usr/lib/cups/*; do
    [ "$(basename "$part")" = backend ] || ln -sfn "$part" "$state/lib/"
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
  {
    echo "Listen $state/cups.sock"
    [ -z "$port" ] || echo "Listen 127.0.0.1:$port"
    cat <<CONF
LogLevel warn
MaxJobs 0
PreserveJobHistory No
PreserveJobFiles No
<Location />
  Order allow,deny
  Allow localhost
</Location>
CONF
  } > "$state/cupsd.conf"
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
  # In the foreground of a child of ours, so that its id is known for the stop; its output goes
  # to the log, not to whoever reads ours.
  /usr/sbin/cupsd -f -c "$state/cupsd.conf" -s "$state/cups-files.conf" \
    </dev/null >>"$state/log/daemon.log" 2>&1 &
  echo $! > "$state/cupsd.pid"
  export CUPS_SERVER="$state/cups.sock"
  for _ in $(seq 200); do
    if lpstat -r >/dev/null 2>&1; then
      echo "export CUPS_SERVER=$CUPS_SERVER"
      exit 0
    fi
    kill -0 "$(cat "$state/cupsd.pid")" 2>/dev/null || break
    sleep 0.05
  done
  echo "cupsd.sh: the daemon did not come up:" >&2
  cat "$state/log/daemon.log" "$state/log/error_log" >&2 2>/dev/null || true
  exit 1
  ;;
stop)
  if [ -f "$state/cupsd.pid" ]; then
    pid=$(cat "$state/cupsd.pid")
    kill "$pid" 2>/dev/null || true
    # Not our child here: wait for it to be gone before its folder is.
    for _ in $(seq 200); do
      kill -0 "$pid" 2>/dev/null || break
      sleep 0.05
    done
  fi
  rm -rf "$state"
  ;;
*)
  echo "usage: cupsd.sh start STATE [PORT] | stop STATE" >&2
  exit 2
  ;;
esac
