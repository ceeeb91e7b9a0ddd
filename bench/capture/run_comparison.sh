#!/usr/bin/env bash
# Screen to file at 1080p30 and 4K30: bench_capture against the ffmpeg command doing the same work
# (x11grab at the same size and rate into libx264 veryfast with the same bit rate and key-frame
# interval) while a full-screen window repaints every frame. Prints frames written, frames dropped
# and CPU time per frame for both, and the CPU ratio (ours / ffmpeg; goal 1.1 or less). Each size
# runs on an Xvfb of its own that this script starts and stops by its process id.
#
#   bench/capture/run_comparison.sh [release build folder | path/to/bench_capture]
#   GLIMRA_BENCH_SECONDS=60 bench/capture/run_comparison.sh build/bench     (the goals are for 60 s)
set -euo pipefail

repo="$(cd "$(dirname "$0")/../.." && pwd)"
bench="${1:-$repo/build/bench}"
[[ -d "$bench" ]] && bench="$bench/bench/capture/bench_capture"
if [[ ! -x "$bench" ]]; then
  echo "bench_capture not found at $bench" >&2
  exit 1
fi
for tool in ffmpeg ffprobe Xvfb python3; do
  command -v "$tool" >/dev/null || { echo "$tool is not installed" >&2; exit 1; }
done

seconds="${GLIMRA_BENCH_SECONDS:-10}"
work="$(mktemp -d "${TMPDIR:-/tmp}/glimra-capture-compare-XXXXXX")"
xvfb_pid=""
cleanup() {
  if [[ -n "$xvfb_pid" ]]; then kill "$xvfb_pid" 2>/dev/null || true; wait "$xvfb_pid" 2>/dev/null || true; fi
  rm -f "$work/ffmpeg.mp4" "$work/bench.json" "$work/display" "$work/xvfb.log" "$work/ffmpeg.cpu"
  rmdir "$work" 2>/dev/null || true
}
trap cleanup EXIT

start_xvfb() {
  local size="$1"
  rm -f "$work/display"
  Xvfb -displayfd 5 -screen 0 "${size}x24" -nolisten tcp 5>"$work/display" >"$work/xvfb.log" 2>&1 &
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

compare() {
  local size="$1" height="$2" rate="$3"
  start_xvfb "$size"
  GLIMRA_BENCH_SECONDS="$seconds" "$bench" --benchmark_filter="BM_ScreenToFile/$height/" \
    --benchmark_format=json --benchmark_out="$work/bench.json" --benchmark_out_format=json >/dev/null

  "$bench" --paint "$((seconds + 2))" &
  local painter="$!"
  sleep 1
  local TIMEFORMAT="%U %S"
  { time ffmpeg -hide_banner -loglevel error -nostdin -y -f x11grab -framerate 30 -draw_mouse 0 \
      -video_size "$size" -i "$DISPLAY" -t "$seconds" -c:v libx264 -preset veryfast -b:v "$rate" -g 60 \
      -pix_fmt yuv420p "$work/ffmpeg.mp4" ; } 2>"$work/ffmpeg.cpu"
  wait "$painter" || true
  local frames
  frames="$(ffprobe -v error -count_frames -select_streams v:0 -show_entries stream=nb_read_frames -of csv=p=0 \
    "$work/ffmpeg.mp4")"
  stop_xvfb

  python3 - "$work/bench.json" "$work/ffmpeg.cpu" "$frames" "$size" "$seconds" <<'PY'
import json, sys
bench = json.load(open(sys.argv[1]))["benchmarks"][0]
user, system = (float(v) for v in open(sys.argv[2]).read().split()[-2:])
frames, size, seconds = int(sys.argv[3]), sys.argv[4], float(sys.argv[5])
if "error_message" in bench:
    print(f"{size}: bench_capture skipped: {bench['error_message']}")
    sys.exit(0)
ours = bench["cpu_ms_per_frame"]
theirs = (user + system) * 1000 / max(frames, 1)
print(f"{size} at 30 fps for {seconds:.0f} s")
print(f"  glimra: {bench['frames_written']:.0f} frames written, {bench['frames_dropped']:.0f} dropped, "
      f"{ours:.2f} ms CPU per frame")
print(f"  ffmpeg: {frames} frames written, {max(0, seconds * 30 - frames):.0f} dropped, {theirs:.2f} ms CPU per frame")
print(f"  CPU ratio (glimra / ffmpeg): {ours / theirs:.2f}")
PY
}

compare 1920x1080 1080 10M
compare 3840x2160 2160 35M
