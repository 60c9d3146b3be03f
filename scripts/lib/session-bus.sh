# Sourced by scripts/test.
#
# start_session_bus starts a private D-Bus session bus, as a desktop session has one, and exports
# its address in DBUS_SESSION_BUS_ADDRESS. Without one, the toolkit's accessibility bridge waits
# on the GUI thread for a connection that fails. The bus runs in a process group of its own,
# which the services it activates (the accessibility bus launcher and its bus) share, so that
# end_session_bus ends all of them; call it on every way out (an EXIT trap). The daemon removes
# its socket in the temporary directory as it ends.
session_bus_pid=
session_bus_dir=

start_session_bus() {
  session_bus_dir=$(mktemp -d "${TMPDIR:-/tmp}/session-bus-XXXXXX")
  # Made here, so that it is there to be read before the daemon has started.
  : >"$session_bus_dir/address"
  setsid dbus-daemon --session --nofork --nopidfile --print-address=1 >>"$session_bus_dir/address" 2>/dev/null &
  session_bus_pid=$!
  local address= deadline=$((SECONDS + 20))
  while [ -z "$address" ]; do
    if ! kill -0 "$session_bus_pid" 2>/dev/null || [ "$SECONDS" -ge "$deadline" ]; then
      echo "the private session bus did not start" >&2
      return 1
    fi
    # A whole line: the daemon writes its address with the newline once it listens.
    read -r address <"$session_bus_dir/address" || { address=; sleep 0.05; }
  done
  export DBUS_SESSION_BUS_ADDRESS=$address
}

end_session_bus() {
  if [ -n "$session_bus_pid" ]; then
    kill -TERM -- "-$session_bus_pid" 2>/dev/null || true
    local deadline=$((SECONDS + 10))
    while kill -0 -- "-$session_bus_pid" 2>/dev/null && [ "$SECONDS" -lt "$deadline" ]; do sleep 0.05; done
    kill -KILL -- "-$session_bus_pid" 2>/dev/null || true
    wait "$session_bus_pid" 2>/dev/null || true
    session_bus_pid=
  fi
  [ -z "$session_bus_dir" ] || rm -rf "$session_bus_dir"
  session_bus_dir=
  unset DBUS_SESSION_BUS_ADDRESS
}
