#!/usr/bin/env bash
# Recording against the ffmpeg command doing the same work, under an artificial load of a few busy
# threads (GLIMRA_BENCH_LOAD_THREADS, 3 by default; 0 for none), each figure with the load average
# of the moment:
#
#  - screen to file at 1080p30 and 4K30: bench_capture against x11grab at the same size and rate into
#    libx264 veryfast with the same bit rate and key-frame interval, while a full-screen window
#    repaints every frame;
#  - the three-track take: bench_recording_engine's full take (screen 1080p at the engine's 60
#    pictures a second, the test camera at 1080p30, the microphone from the null sink of a private
#    PulseAudio server) against one ffmpeg command with the same three inputs and encoder settings.
#
# Prints frames written, frames dropped and CPU time per frame for both, and the CPU ratio
# (ours / ffmpeg). ffmpeg keeps its pictures as grabbed (-fps_mode passthrough): without it the
# file would fill the frames it lost with copies of the last one and show none dropped. Goals: no more frames dropped than ffmpeg, a CPU ratio of 1.0 or less. Every
# display, sound server and busy thread this script starts is stopped by its process id.
#
#   bench/capture/run_comparison.sh [release build folder]
#   GLIMRA_BENCH_SECONDS=60 bench/capture/run_comparison.sh build/bench     (10 s takes by default)
#
# Figures on the 8-core machine, otherwise quiet (load 1-6 with the three busy threads), 10 s takes:
# 1080p30 ours 0 dropped, ffmpeg 0, CPU ratio 0.90; 4K30 ours 0 dropped, ffmpeg 37, 0.72; the
# three-track take ours 0 dropped (screen 601, camera 296), ffmpeg 413 of its screen's 600, 0.96.
# 30 s takes: 0.89 (0 and 0 dropped), 0.51 (0 and 20; another program's export ran beside ours, load
# 7-8.6), 0.94 (ours 0 dropped, ffmpeg 1104 of the screen's 1800).
set -euo pipefail

repo="$(cd "$(dirname "$0")/../.." && pwd)"
build="${1:-$repo/build/bench}"
bench="$build/bench/capture/bench_capture"
engine_bench="$build/bench/capture/bench_recording_engine"
for program in "$bench" "$engine_bench"; do
  [[ -x "$program" ]] || { echo "$program not found (build the benchmarks first)" >&2; exit 1; }
done
for tool in ffmpeg ffprobe Xvfb python3 pulseaudio; do
  command -v "$tool" >/dev/null || { echo "$tool is not installed" >&2; exit 1; }
done
# shellcheck source=../../scripts/lib/services.sh
source "$repo/scripts/lib/services.sh"

seconds="${GLIMRA_BENCH_SECONDS:-10}"
load_threads="${GLIMRA_BENCH_LOAD_THREADS:-3}"
work="$(mktemp -d "${TMPDIR:-/tmp}/glimra-capture-compare-XXXXXX")"
xvfb_pid=""
load_pids=()
cleanup() {
  if [[ -n "$xvfb_pid" ]]; then kill "$xvfb_pid" 2>/dev/null || true; wait "$xvfb_pid" 2>/dev/null || true; fi
  local pid
  for pid in "${load_pids[@]}"; do kill "$pid" 2>/dev/null || true; done
  for pid in "${load_pids[@]}"; do wait "$pid" 2>/dev/null || true; done
  services_stop
  local file
  for file in ffmpeg.mp4 ffmpeg_screen.mp4 ffmpeg_camera.mov bench.json display xvfb.log ffmpeg.cpu ffmpeg.log \
      load.before xvfb.display pulseaudio.log pulse.socket; do
    rm -f "$work/$file"
  done
  rmdir "$work" 2>/dev/null || true
}
trap cleanup EXIT

load_now() { cut -d' ' -f1-3 /proc/loadavg; }

start_load() {
  local i
  for ((i = 0; i < load_threads; i++)); do
    ( while :; do :; done ) &
    load_pids+=("$!")
  done
}

start_xvfb() {
  local size="$1"
  rm -f "$work/display"
  Xvfb -displayfd 5 -screen 0 "${size}x24" -nolisten tcp -noreset 5>"$work/display" >"$work/xvfb.log" 2>&1 &
  xvfb_pid="$!"
  for _ in $(seq 1 100); do
    [[ -s "$work/display" ]] && { export DISPLAY=":$(tr -d '[:space:]' <"$work/display")"; return 0; }
    sleep 0.1
  done
  echo "Xvfb did not start (see $work/xvfb.log)" >&2
  return 1
}

stop_xvfb() {
  kill "$xvfb_pid" 2>/dev/null || true
  wait "$xvfb_pid" 2>/dev/null || true
  xvfb_pid=""
}

frames_in() {
  ffprobe -v error -count_frames -select_streams v:0 -show_entries stream=nb_read_frames -of csv=p=0 "$1"
}

# Runs the ffmpeg command given while a window repaints the screen; its user and system CPU seconds
# go to ffmpeg.cpu.
time_ffmpeg() {
  "$bench" --paint "$((seconds + 3))" &
  local painter="$!"
  sleep 1
  local TIMEFORMAT="%U %S"
  { time ffmpeg -hide_banner -loglevel error -nostdin -y "$@" 2>"$work/ffmpeg.log" ; } 2>"$work/ffmpeg.cpu"
  wait "$painter" || true
}

compare_screen() {
  local size="$1" height="$2" rate="$3"
  start_xvfb "$size"
  load_now >"$work/load.before"
  GLIMRA_BENCH_SECONDS="$seconds" "$bench" --benchmark_filter="BM_ScreenToFile/$height/" \
    --benchmark_format=json --benchmark_out="$work/bench.json" --benchmark_out_format=json >/dev/null
  local ours_load theirs_load
  ours_load="$(cat "$work/load.before") -> $(load_now)"
  load_now >"$work/load.before"
  time_ffmpeg -f x11grab -framerate 30 -draw_mouse 0 -video_size "$size" -i "$DISPLAY" -t "$seconds" \
    -fps_mode passthrough -c:v libx264 -preset veryfast -b:v "$rate" -g 60 -pix_fmt yuv420p "$work/ffmpeg.mp4"
  theirs_load="$(cat "$work/load.before") -> $(load_now)"
  local frames
  frames="$(frames_in "$work/ffmpeg.mp4")"
  stop_xvfb

  python3 - "$work/bench.json" "$work/ffmpeg.cpu" "$frames" "$size" "$seconds" "$ours_load" "$theirs_load" \
    "$load_threads" <<'PY'
import json, sys
bench = json.load(open(sys.argv[1]))["benchmarks"][0]
user, system = (float(v) for v in open(sys.argv[2]).read().split()[-2:])
frames, size, seconds = int(sys.argv[3]), sys.argv[4], float(sys.argv[5])
ours_load, theirs_load, threads = sys.argv[6], sys.argv[7], sys.argv[8]
if "error_message" in bench:
    print(f"{size}: bench_capture skipped: {bench['error_message']}")
    sys.exit(0)
ours = bench["cpu_ms_per_frame"]
theirs = (user + system) * 1000 / max(frames, 1)
print(f"screen {size} at 30 fps for {seconds:.0f} s, {threads} busy threads beside")
print(f"  glimra: {bench['frames_written']:.0f} frames written, {bench['frames_dropped']:.0f} dropped, "
      f"{ours:.2f} ms CPU per frame   (load {ours_load})")
print(f"  ffmpeg: {frames} frames written, {max(0, seconds * 30 - frames):.0f} dropped, {theirs:.2f} ms CPU per frame"
      f"   (load {theirs_load})")
print(f"  CPU ratio (glimra / ffmpeg): {ours / theirs:.2f}")
PY
}

compare_full_take() {
  services_start "$work"  # Xvfb at 1920x1080 and PulseAudio with its null sink "glimra_test"
  local microphone="glimra_test.monitor"
  load_now >"$work/load.before"
  "$bench" --paint "$((seconds + 8))" &
  local painter="$!"
  GLIMRA_BENCH_SECONDS="$seconds" GLIMRA_BENCH_MICROPHONE="$microphone" "$engine_bench" \
    --benchmark_filter='BM_FullTake/' --benchmark_format=json --benchmark_out="$work/bench.json" \
    --benchmark_out_format=json >/dev/null 2>&1
  wait "$painter" || true
  local ours_load theirs_load
  ours_load="$(cat "$work/load.before") -> $(load_now)"
  load_now >"$work/load.before"
  time_ffmpeg -f x11grab -framerate 60 -draw_mouse 0 -video_size 1920x1080 -i "$DISPLAY" \
    -re -f lavfi -i "testsrc2=size=1920x1080:rate=30" -f pulse -sample_rate 48000 -channels 2 -i "$microphone" \
    -map 0:v -t "$seconds" -fps_mode passthrough -c:v libx264 -preset veryfast -b:v 10M -g 60 -pix_fmt yuv420p "$work/ffmpeg_screen.mp4" \
    -map 1:v -map 2:a -t "$seconds" -fps_mode passthrough -c:v libx264 -preset veryfast -crf 20 -g 60 -pix_fmt yuv420p \
    -c:a aac -b:a 128k -ar 48000 -ac 2 "$work/ffmpeg_camera.mov"
  theirs_load="$(cat "$work/load.before") -> $(load_now)"
  local screen camera
  screen="$(frames_in "$work/ffmpeg_screen.mp4")"
  camera="$(frames_in "$work/ffmpeg_camera.mov")"
  services_stop
  _service_pids=()

  python3 - "$work/bench.json" "$work/ffmpeg.cpu" "$screen" "$camera" "$seconds" "$ours_load" "$theirs_load" \
    "$load_threads" <<'PY'
import json, sys
bench = json.load(open(sys.argv[1]))["benchmarks"][0]
user, system = (float(v) for v in open(sys.argv[2]).read().split()[-2:])
screen, camera, seconds = int(sys.argv[3]), int(sys.argv[4]), float(sys.argv[5])
ours_load, theirs_load, threads = sys.argv[6], sys.argv[7], sys.argv[8]
print(f"three-track take for {seconds:.0f} s (screen 1080p60, camera 1080p30, microphone), {threads} busy threads beside")
if "error_message" in bench:
    print(f"  glimra: skipped: {bench['error_message']}")
    sys.exit(0)
ours = bench["cpu_ms_per_frame"]
theirs = (user + system) * 1000 / max(screen + camera, 1)
print(f"  glimra: screen {bench['screen_pictures']:.0f} frames ({bench['screen_lost']:.0f} dropped), camera "
      f"{bench['camera_pictures']:.0f} ({bench['camera_lost']:.0f} dropped), {ours:.2f} ms CPU per frame"
      f"   (load {ours_load})")
print(f"  ffmpeg: screen {screen} frames ({max(0, seconds * 60 - screen):.0f} dropped), camera {camera} "
      f"({max(0, seconds * 30 - camera):.0f} dropped), {theirs:.2f} ms CPU per frame   (load {theirs_load})")
print(f"  CPU ratio (glimra / ffmpeg): {ours / theirs:.2f}")
PY
}

start_load
compare_screen 1920x1080 1080 10M
compare_screen 3840x2160 2160 35M
compare_full_take
