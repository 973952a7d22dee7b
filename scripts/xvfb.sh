# Sourced by the scripts that need a display where there is none, and a scratch folder and
# child processes cleaned up at exit.
#
# start_private_display DIR
#   Starts Xvfb on the first free display number, listening on no network port and open only to
#   clients holding the cookie it writes to DIR/Xauthority (its log goes to DIR/xvfb.log). Exports
#   DISPLAY and XAUTHORITY and appends the server's pid to the caller's `pids` array, which the
#   caller's clean-up ends. Returns 1, with the log on stderr, when the display does not come up.
start_private_display() {
  local dir="$1" n=99 auth i
  while [ -e "/tmp/.X11-unix/X$n" ] || [ -e "/tmp/.X$n-lock" ]; do n=$((n + 1)); done
  auth="$dir/Xauthority"
  touch "$auth"
  xauth -q -f "$auth" add ":$n" . "$(od -An -N16 -tx1 /dev/urandom | tr -d ' \n')"
  Xvfb ":$n" -screen 0 1280x1024x24 -nolisten tcp -auth "$auth" >"$dir/xvfb.log" 2>&1 &
  pids+=($!)
  for i in $(seq 100); do
    [ -S "/tmp/.X11-unix/X$n" ] && break
    sleep 0.05
  done
  if [ ! -S "/tmp/.X11-unix/X$n" ]; then
    cat "$dir/xvfb.log" >&2
    echo "The virtual display :$n did not start." >&2
    return 1
  fi
  export DISPLAY=":$n" XAUTHORITY="$auth"
}

# scratch_with_cleanup
#   Sets `work` to a new folder only the user can read and `pids` to an empty array. At exit the
#   processes listed in `pids` are ended, the last started first, and the folder is removed.
scratch_with_cleanup() {
  work=$(mktemp -d)
  chmod 700 "$work"
  pids=()
  trap end_scratch EXIT
}

end_scratch() {
  local i
  for ((i = ${#pids[@]} - 1; i >= 0; i--)); do
    kill "${pids[$i]}" 2>/dev/null || true
    wait "${pids[$i]}" 2>/dev/null || true
  done
  rm -rf "$work"
  return 0
}
