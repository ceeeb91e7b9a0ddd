# Starts and stops the services the tests need; sourced by scripts/test.
# Every service is stopped by the process id this script recorded, nothing else.

_service_pids=()

_start_xvfb() {
  local run="$1"
  if ! command -v Xvfb >/dev/null; then
    echo "services: Xvfb is not installed" >&2
    return 1
  fi
  # -displayfd picks a free display and writes its number once the server accepts clients.
  # -noreset: a server that resets when its last client leaves also drops the clients still making
  # their connection at that moment, and a program starting then fails to reach the display.
  Xvfb -displayfd 5 -screen 0 1920x1080x24 -nolisten tcp -noreset 5>"$run/xvfb.display" >"$run/xvfb.log" 2>&1 &
  _service_pids+=("$!")
  local i
  for i in $(seq 1 100); do
    if [ -s "$run/xvfb.display" ]; then
      export DISPLAY=":$(tr -d '[:space:]' <"$run/xvfb.display")"
      return 0
    fi
    sleep 0.1
  done
  echo "services: Xvfb did not start (see $run/xvfb.log)" >&2
  return 1
}

# A private PulseAudio server with one null sink "glimra_test", reached only through its own socket.
_start_pulseaudio() {
  local run="$1" sockets="${2:-$1}"
  if ! command -v pulseaudio >/dev/null; then
    echo "services: pulseaudio is not installed" >&2
    return 1
  fi
  local socket="$sockets/pulse.socket"
  pulseaudio -n --daemonize=no --exit-idle-time=-1 --disallow-exit --use-pid-file=no \
    --load="module-null-sink sink_name=glimra_test" \
    --load="module-native-protocol-unix auth-anonymous=1 socket=$socket" >"$run/pulseaudio.log" 2>&1 &
  _service_pids+=("$!")
  export PULSE_SERVER="unix:$socket"
  local i
  for i in $(seq 1 100); do
    [ -S "$socket" ] && return 0
    sleep 0.1
  done
  echo "services: PulseAudio did not start (see $run/pulseaudio.log)" >&2
  return 1
}

# services_start <run folder> [socket folder]: logs go in the run folder, the sockets in a short
# folder of their own (a socket's path must fit in 108 bytes; the run folder lies as deep as the clone),
# by default the run folder.
services_start() {
  local run="$1" sockets="${2:-$1}"
  _start_xvfb "$run"
  _start_pulseaudio "$run" "$sockets"
}

services_stop() {
  local pid
  for pid in "${_service_pids[@]}"; do
    kill "$pid" 2>/dev/null || true
  done
  for pid in "${_service_pids[@]}"; do
    wait "$pid" 2>/dev/null || true
  done
}
