# Service discovery for the tests: a private D-Bus bus and an Avahi daemon, both inside a network
# namespace of their own so that nothing they announce reaches the machine's networks. Sourced by
# scripts/test. The test process reaches the bus through its unix socket, exported as
# GLIMRA_TEST_DBUS_SYSTEM_BUS; tests that need the daemon skip themselves when it is unset.
# Every process is stopped by the id this script recorded, and the namespace is deleted.

_discovery_pids=()
_discovery_netns=""

_discovery_skip() {
  echo "discovery: $1; the service discovery tests will be skipped" >&2
  discovery_stop
  return 0
}

_discovery_wait_for() {
  # _discovery_wait_for <pid> <test...>: up to 10 s, while the process lives.
  local pid="$1" i
  shift
  for i in $(seq 1 100); do
    if "$@"; then return 0; fi
    kill -0 "$pid" 2>/dev/null || return 1
    sleep 0.1
  done
  return 1
}

_discovery_log_has() { grep -q "$2" "$1" 2>/dev/null; }

# discovery_start <run folder> [socket folder]: as services_start.
discovery_start() {
  local run="$1" sockets="${2:-$1}"
  local dir="$run/discovery"
  mkdir -p "$dir"

  local tool
  for tool in ip dbus-daemon avahi-daemon unshare; do
    command -v "$tool" >/dev/null || { _discovery_skip "$tool is not installed"; return 0; }
  done

  local netns="glimra-test-$$"
  if ! ip netns add "$netns" 2>"$dir/netns.log"; then
    _discovery_skip "cannot create a network namespace ($(head -n 1 "$dir/netns.log"))"
    return 0
  fi
  _discovery_netns="$netns"
  # Avahi wants a multicast interface with an address; a veth pair lives entirely in the namespace.
  if ! { ip -n "$netns" link set lo up &&
         ip -n "$netns" link add glimra0 type veth peer name glimra1 &&
         ip -n "$netns" link set glimra0 multicast on up &&
         ip -n "$netns" link set glimra1 multicast on up &&
         ip -n "$netns" addr add 10.213.0.1/24 dev glimra0; } 2>>"$dir/netns.log"; then
    _discovery_skip "cannot set up the interfaces of $netns (see $dir/netns.log)"
    return 0
  fi

  local socket="$sockets/dbus.socket"
  cat >"$dir/dbus.conf" <<CONF
<!DOCTYPE busconfig PUBLIC "-//freedesktop//DTD D-BUS Bus Configuration 1.0//EN"
 "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">
<busconfig>
  <type>system</type>
  <listen>unix:path=$socket</listen>
  <auth>EXTERNAL</auth>
  <policy context="default">
    <allow user="*"/>
    <deny own="*"/>
    <deny send_type="method_call"/>
    <allow send_destination="org.freedesktop.DBus" send_interface="org.freedesktop.DBus"/>
    <allow send_destination="org.freedesktop.DBus" send_interface="org.freedesktop.DBus.Introspectable"/>
    <allow send_destination="org.freedesktop.DBus" send_interface="org.freedesktop.DBus.Properties"/>
    <allow send_type="signal"/>
    <allow send_requested_reply="true" send_type="method_return"/>
    <allow send_requested_reply="true" send_type="error"/>
    <allow receive_type="method_call"/>
    <allow receive_type="method_return"/>
    <allow receive_type="error"/>
    <allow receive_type="signal"/>
  </policy>
  <includedir>/usr/share/dbus-1/system.d</includedir>
</busconfig>
CONF
  ip netns exec "$netns" dbus-daemon --nofork --nopidfile --config-file="$dir/dbus.conf" \
    >"$dir/dbus.log" 2>&1 &
  _discovery_pids+=("$!")
  if ! _discovery_wait_for "$!" test -S "$socket"; then
    _discovery_skip "the private D-Bus daemon did not start (see $dir/dbus.log)"
    return 0
  fi

  cat >"$dir/avahi-daemon.conf" <<CONF
[server]
host-name=glimra-test
domain-name=local
use-ipv4=yes
use-ipv6=no
allow-interfaces=glimra0
enable-dbus=yes
ratelimit-interval-usec=1000000
ratelimit-burst=1000

[wide-area]
enable-wide-area=no

[publish]
publish-addresses=yes
publish-hinfo=no
publish-workstation=no
publish-domain=no

[reflector]
enable-reflector=no
CONF
  # Its own mount namespace with an empty /run: the pid file and the socket it keeps in
  # /run/avahi-daemon stay out of the machine's /run. The configuration is handed over as an open
  # file, read after the mount hides whatever lived under /run. The daemon runs as root so it can
  # own its name on the bus.
  DBUS_SYSTEM_BUS_ADDRESS="unix:path=$socket" ip netns exec "$netns" \
    unshare --mount --propagation private sh -c '
      mount -t tmpfs -o mode=0755 glimra-run /run || exit 1
      mkdir /run/avahi-daemon || exit 1
      exec avahi-daemon --file=/dev/fd/3 --no-chroot --no-drop-root --no-rlimits --no-proc-title
    ' 3<"$dir/avahi-daemon.conf" >"$dir/avahi.log" 2>&1 &
  _discovery_pids+=("$!")
  if ! _discovery_wait_for "$!" _discovery_log_has "$dir/avahi.log" "Server startup complete"; then
    _discovery_skip "the Avahi daemon did not start (see $dir/avahi.log)"
    return 0
  fi
  export GLIMRA_TEST_DBUS_SYSTEM_BUS="unix:path=$socket"
  return 0
}

discovery_stop() {
  local pid
  for pid in "${_discovery_pids[@]}"; do
    kill "$pid" 2>/dev/null || true
  done
  for pid in "${_discovery_pids[@]}"; do
    wait "$pid" 2>/dev/null || true
  done
  _discovery_pids=()
  if [ -n "$_discovery_netns" ]; then
    ip netns del "$_discovery_netns" 2>/dev/null || true
    _discovery_netns=""
  fi
  unset GLIMRA_TEST_DBUS_SYSTEM_BUS
  return 0
}
