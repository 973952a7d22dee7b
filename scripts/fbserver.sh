#!/usr/bin/env bash
# A private Firebird 3 server for the tests, bound to 127.0.0.1 on its own port, with its own
# configuration, security database, SYSDBA password and lock directory. The system's Firebird
# set-up (/etc/firebird, its security database, its lock directory) is never touched.
#
#   scripts/fbserver.sh [--port N] [--state DIR] start   start it (does nothing if it already runs)
#   scripts/fbserver.sh [--port N] [--state DIR] stop    stop it
#   scripts/fbserver.sh [--port N] [--state DIR] status  exit 0 when it runs and answers
#   scripts/fbserver.sh [--port N] [--state DIR] env     print what the tests read, for eval:
#       export TOVMAR_TEST_FB_SERVER=127.0.0.1/<port>
#       export TOVMAR_TEST_FB_PASSWORD_FILE=<state>/sysdba.password
#
# Port: --port, else TOVMAR_FB_PORT, else the one the state directory's server was started on;
# failing all three, start picks a free one, so that two runs on one machine do not collide, and
# keeps it in the state directory for the commands that follow. State directory: --state, else
# TOVMAR_FB_STATE_DIR (or TOVMAR_FB_STATE), else ${TMPDIR:-/tmp}/tovmar-fbserver-<uid>-<port>
# (${TMPDIR:-/tmp}/tovmar-fbserver-<uid> when no port is given).
# The SYSDBA password is random, made on the first start and kept (mode 0600) so that a restart
# keeps it. Firebird writes its own log to its compiled-in log folder (/var/log/firebird) when it
# may; that is the one system place the server touches.
set -euo pipefail

FB_BIN=/usr/sbin/firebird
ISQL=isql-fb

# The server's library folder (plugins, character sets, messages), wherever the package puts it
# for this machine's architecture.
server_libdir() {
  local intl
  intl="$(dpkg -L firebird3.0-server-core 2>/dev/null | grep -m1 '/firebird/3\.0/intl/libfbintl\.so$' || true)"
  if [ -z "$intl" ]; then
    echo "fbserver.sh: firebird3.0-server-core is not installed (scripts/install-deps.sh installs it)" >&2
    return 1
  fi
  dirname "$(dirname "$intl")"
}

port="${TOVMAR_FB_PORT:-}"
state="${TOVMAR_FB_STATE_DIR:-${TOVMAR_FB_STATE:-}}"
command=""
while [ $# -gt 0 ]; do
  case "$1" in
    --port) port="$2"; shift 2 ;;
    --port=*) port="${1#--port=}"; shift ;;
    --state) state="$2"; shift 2 ;;
    --state=*) state="${1#--state=}"; shift ;;
    start|stop|status|env) command="$1"; shift ;;
    *) echo "fbserver.sh: unknown argument: $1" >&2; exit 2 ;;
  esac
done
if [ -z "$command" ]; then
  echo "usage: fbserver.sh [--port N] [--state DIR] start|stop|status|env" >&2
  exit 2
fi
case "$port" in
  '') ;;
  *[!0-9]*) echo "fbserver.sh: bad port: $port" >&2; exit 2 ;;
esac
if [ -z "$state" ]; then
  state="${TMPDIR:-/tmp}/tovmar-fbserver-$(id -u)${port:+-$port}"
fi
(umask 077 && mkdir -p "$state")
state="$(cd "$state" && pwd -P)"

root="$state/root"
lockdir="$state/lock"
pidfile="$state/server.pid"
logfile="$state/server.log"
secdb="$root/security3.fdb"
passfile="$state/sysdba.password"
portfile="$state/port"

say() { echo "fbserver.sh: $*" >&2; }

# Alive and not merely waiting to be reaped: a server that has ended stays a zombie until init
# gets round to it.
alive() {
  local st
  st="$(awk '{print $3}' "/proc/$1/stat" 2>/dev/null || true)"
  [ -n "$st" ] && [ "$st" != Z ] && [ "$st" != X ]
}

port_answers() {
  (exec 3<>"/dev/tcp/127.0.0.1/${1:-$port}") 2>/dev/null
}

# A port nothing on 127.0.0.1 answers on, from a random start in 20000-29999.
free_port() {
  local p i
  p=$((20000 + RANDOM % 10000))
  for i in $(seq 1 1000); do
    port_answers "$p" || { echo "$p"; return 0; }
    p=$((p >= 29999 ? 20000 : p + 1))
  done
  say "no free port on 127.0.0.1 between 20000 and 29999"
  return 1
}

# Without a port given, the one this state directory's server was started on.
recorded_port() {
  local p
  p="$(cat "$portfile" 2>/dev/null || true)"
  case "$p" in ''|*[!0-9]*) return 1 ;; esac
  echo "$p"
}

# The pid in the pid file, when it is a Firebird server started from this state directory.
running_pid() {
  [ -f "$pidfile" ] || return 1
  local pid
  pid="$(cat "$pidfile" 2>/dev/null || true)"
  case "$pid" in ''|*[!0-9]*) return 1 ;; esac
  alive "$pid" || return 1
  [ "$(readlink "/proc/$pid/exe" 2>/dev/null || true)" = "$FB_BIN" ] || return 1
  if [ -r "/proc/$pid/environ" ]; then
    tr '\0' '\n' < "/proc/$pid/environ" | grep -qxF "FIREBIRD_LOCK=$lockdir" || return 1
  fi
  echo "$pid"
}

write_config() {
  mkdir -p "$root" "$lockdir"
  local d FB_LIB
  FB_LIB="$(server_libdir)"
  for d in plugins UDF firebird.msg; do
    ln -sfn "$FB_LIB/$d" "$root/$d"
  done
  # The character sets module is refused when its real path lies outside the root, so it is
  # copied rather than linked; without it WIN1252 databases cannot be used.
  rm -rf "$root/intl"
  mkdir -p "$root/intl"
  cp "$FB_LIB/intl/libfbintl.so" "$FB_LIB/intl/fbintl.conf" "$root/intl/"
  cat > "$root/firebird.conf" <<EOF
# Private test server: loopback only, its own port and its own security database.
RemoteServicePort = $port
RemoteBindAddress = 127.0.0.1
SecurityDatabase = $secdb
AuthServer = Srp
AuthClient = Srp
UserManager = Srp
WireCrypt = Enabled
ServerMode = Super
EOF
  cat > "$root/databases.conf" <<EOF
security.db = $secdb
{
	RemoteAccess = false
}
EOF
}

# Makes the security database and SYSDBA's password through the embedded engine, with this
# server's configuration; the password goes on stdin, never on a command line.
make_security_db() {
  rm -f "$secdb" "$passfile"
  local password
  password="$(head -c 64 /dev/urandom | base64 -w0 | tr -dc 'A-Za-z0-9')"
  password="${password:0:24}"
  if [ "${#password}" -lt 16 ]; then
    say "could not make a random password"
    return 1
  fi
  if ! printf "CREATE DATABASE '%s';\nCOMMIT;\nCREATE USER SYSDBA PASSWORD '%s' USING PLUGIN Srp;\nCOMMIT;\n" \
      "$secdb" "$password" \
      | FIREBIRD="$root" FIREBIRD_LOCK="$lockdir" ISC_USER=SYSDBA "$ISQL" -q -b > "$state/setup.log" 2>&1; then
    say "could not create the security database:"
    cat "$state/setup.log" >&2
    rm -f "$secdb"
    return 1
  fi
  (umask 077 && printf '%s\n' "$password" > "$passfile")
  chmod 600 "$passfile"
}

stop_server() {
  local pid
  if pid="$(running_pid)"; then
    kill -TERM "$pid" 2>/dev/null || true
    local i
    for i in $(seq 1 200); do
      alive "$pid" || break
      sleep 0.05
    done
    if alive "$pid"; then
      kill -KILL "$pid" 2>/dev/null || true
      for i in $(seq 1 100); do
        alive "$pid" || break
        sleep 0.05
      done
    fi
  fi
  rm -f "$pidfile"
  # Lock tables of a server that is gone would only confuse the next one.
  rm -rf "$lockdir"
}

start_server() {
  if running_pid > /dev/null && port_answers; then
    return 0
  fi
  # Whatever is left from an earlier run that did not end cleanly.
  stop_server
  if [ "$port_given" = no ]; then
    port="$(free_port)"
  fi
  printf '%s\n' "$port" > "$portfile"
  if port_answers; then
    say "port $port on 127.0.0.1 is taken by another program"
    return 1
  fi
  umask 077
  write_config
  if [ ! -s "$secdb" ] || [ ! -s "$passfile" ]; then
    make_security_db
  fi
  : > "$logfile"
  # Its own session, so that an interrupt meant for the caller does not reach it; the shell
  # writes its own pid and then becomes the server, so the pid file names the server itself.
  FIREBIRD="$root" FIREBIRD_LOCK="$lockdir" setsid sh -c 'echo $$ > "$1"; exec "$2"' sh "$pidfile" "$FB_BIN" \
    < /dev/null >> "$logfile" 2>&1 &
  local i pid=""
  for i in $(seq 1 100); do
    pid="$(cat "$pidfile" 2>/dev/null || true)"
    [ -n "$pid" ] && break
    sleep 0.05
  done
  for i in $(seq 1 300); do
    if [ -z "$pid" ] || ! alive "$pid"; then
      say "the server ended at once:"
      cat "$logfile" >&2
      rm -f "$pidfile"
      return 1
    fi
    if port_answers; then
      return 0
    fi
    sleep 0.05
  done
  say "the server does not answer on 127.0.0.1:$port"
  cat "$logfile" >&2
  stop_server
  return 1
}

port_given=yes
if [ -z "$port" ]; then
  port_given=no
  if ! port="$(recorded_port)"; then
    port=""
    if [ "$command" != start ]; then
      # Nothing was started from this state directory: nothing runs, there is nothing to stop.
      case "$command" in
        stop) exit 0 ;;
        status) exit 1 ;;
        env) say "no server has been set up in $state; run start first"; exit 1 ;;
      esac
    fi
  fi
fi

case "$command" in
  start)
    start_server
    ;;
  stop)
    stop_server
    ;;
  status)
    running_pid > /dev/null && port_answers
    ;;
  env)
    if [ ! -s "$passfile" ]; then
      say "no server has been set up in $state; run start first"
      exit 1
    fi
    echo "export TOVMAR_TEST_FB_SERVER=127.0.0.1/$port"
    echo "export TOVMAR_TEST_FB_PASSWORD_FILE=$passfile"
    ;;
esac
