#!/usr/bin/env bash
# Builds tovmar and starts it on the demo database.
#   scripts/run.sh
# Without a display (no DISPLAY, no WAYLAND_DISPLAY) the program runs on a private virtual display
# that a VNC viewer can reach on 127.0.0.1 only; the script says how to connect. Under the bare C
# locale the program runs with the Brazilian locale, so amounts read 1.234,56; the script says so.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
. "$root/scripts/xvfb.sh"

"$root/scripts/install-deps.sh"
cmake --preset dev
cmake --build build/dev -j "$(nproc)"

# The demo database and its own settings folder; the user's settings are never touched.
confdir=$("$root/scripts/demo-db.sh")
export XDG_CONFIG_HOME="$confdir"

run_env=()

# --- locale ---------------------------------------------------------------------------------
# What decides the number format: LC_ALL, else LC_NUMERIC, else LANG.
numeric="${LC_ALL:-${LC_NUMERIC:-${LANG:-}}}"
case "$numeric" in
  "" | C | POSIX | C.UTF-8 | C.utf8)
    if ! locale -a 2>/dev/null | grep -qiE '^pt_BR\.utf-?8$'; then
      echo "Generating the pt_BR.UTF-8 locale..."
      sudo_cmd=()
      [ "$(id -u)" -ne 0 ] && sudo_cmd=(sudo)
      "${sudo_cmd[@]}" localedef -i pt_BR -c -f UTF-8 -A /usr/share/locale/locale.alias pt_BR.UTF-8
    fi
    run_env+=(LC_ALL=pt_BR.UTF-8)
    echo "The locale here is the bare C locale (${numeric:-unset}): tovmar runs with LC_ALL=pt_BR.UTF-8," \
         "so amounts are written as 1.234,56."
    ;;
esac

# --- display --------------------------------------------------------------------------------
scratch_with_cleanup

if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then
  start_private_display "$work" || exit 1

  port=5900
  while (exec 3<>"/dev/tcp/127.0.0.1/$port") 2>/dev/null; do port=$((port + 1)); done
  # A VNC password is at most 8 characters; it stays in a file only the user can read.
  passfile="$work/vnc-password"
  (umask 077 && head -c 32 /dev/urandom | base64 | tr -dc 'A-Za-z0-9' | cut -c1-8 > "$passfile")
  x11vnc -display "$DISPLAY" -auth "$XAUTHORITY" -localhost -rfbport "$port" -passwdfile "$passfile" \
    -forever -shared -quiet >"$work/x11vnc.log" 2>&1 &
  pids+=($!)

  cat <<MSG
No display here: tovmar runs on the private virtual display $DISPLAY.
Connect a VNC viewer to 127.0.0.1, port $port, for example:
    vncviewer 127.0.0.1::$port
The VNC password is in $passfile (readable by you only; removed when tovmar ends).
From another machine, forward the port first:  ssh -L $port:127.0.0.1:$port $(hostname)
MSG
fi

set +e
env "${run_env[@]}" "$root/build/dev/app/tovmar"
status=$?
set -e
exit $status
