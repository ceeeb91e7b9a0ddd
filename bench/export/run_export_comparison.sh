#!/usr/bin/env bash
# A whole export against ffmpeg and against the encoder alone, back to back in one run, repeated.
#
# Makes two recordings (camera and screen, 1080p30 with sound, GLIMRA_BENCH_SECONDS long, 60 by
# default), then, `rounds` times (default 2):
#   ours:     bench_export_session's ExportTwoTracks (gradient background behind the inset video,
#             the screen as picture in picture from 10 to 30 s, a title; libx264 medium, CRF 18,
#             High, key frame every 2 s; AAC 256 kbit/s 48 kHz);
#   encoder:  its EncoderOnly (the same number of frames ready in memory through our writer);
#   ffmpeg:   the equivalent graph (gradients, scale, overlay, drawtext; the two sounds mixed) with
#             the same encoder settings.
# Each runs on the same cores (taskset -c 0-3) and is timed with /usr/bin/time (wall, user and
# system seconds of the whole process). Prints the ratios ours/ffmpeg (goal at most 1.1) and
# ours/encoder (goal at most 1.25), the load, and the overlay hook's ms per 1080p frame on one core
# (goal at most 8).
#
# With a baseline build, each round first times the baseline's export the same way ("before"), so a
# change is compared with what it replaces under the same load.
#
# Usage: run_export_comparison.sh <release build folder> [rounds] [<baseline release build folder>]
#   (each folder holds bench/export/bench_export_session, configured with -DGLIMRA_BUILD_BENCH=ON)
set -euo pipefail

usage="usage: run_export_comparison.sh <release build folder> [rounds] [<baseline release build folder>]"
build=${1:?$usage}
rounds=${2:-2}
bench="$build/bench/export/bench_export_session"
[ -x "$bench" ] || { echo "no $bench: build with -DGLIMRA_BUILD_BENCH=ON -DCMAKE_BUILD_TYPE=Release" >&2; exit 1; }
baseline=""
if [ -n "${3:-}" ]; then
  baseline="$3/bench/export/bench_export_session"
  [ -x "$baseline" ] || { echo "no $baseline" >&2; exit 1; }
fi
for tool in ffmpeg taskset /usr/bin/time fc-match; do
  command -v "$tool" >/dev/null || { echo "$tool is not installed" >&2; exit 1; }
done

seconds=${GLIMRA_BENCH_SECONDS:-60}
cores=0-3
work=$(mktemp -d "${TMPDIR:-/tmp}/export-comparison.XXXXXX")
cleanup() {
  rm -f "$work"/camera.mp4 "$work"/screen.mp4 "$work"/ffmpeg.mp4 "$work"/export.mp4 "$work"/encoder-only.mp4 \
    "$work"/*.time "$work"/*.out "$work"/*.err
  rmdir "$work"
}
trap cleanup EXIT

ffmpeg -hide_banner -loglevel error -f lavfi -i "testsrc2=size=1920x1080:rate=30:duration=$seconds" \
  -f lavfi -i "sine=frequency=440:sample_rate=48000:duration=$seconds" \
  -c:v libx264 -preset veryfast -crf 20 -pix_fmt yuv420p -c:a aac -ac 2 "$work/camera.mp4"
ffmpeg -hide_banner -loglevel error -f lavfi -i "testsrc=size=1920x1080:rate=30:duration=$seconds" \
  -f lavfi -i "sine=frequency=660:sample_rate=48000:duration=$seconds" \
  -c:v libx264 -preset veryfast -crf 20 -pix_fmt yuv420p -c:a aac -ac 2 "$work/screen.mp4"

font=$(fc-match "DejaVu Sans" --format='%{file}')
# The export's picture: the camera with the screen at the lower right from 10 to 30 s, filling the
# inset rectangle (1080 x 0.06 = 64.8 px margin, 1790 x 950) over a left-to-right gradient, the title
# centred at a tenth of the height.
graph="gradients=s=1920x1080:r=30:d=$seconds:speed=0.00001:c0=0x1A1A2E:c1=0x3B82F6:x0=0:y0=540:x1=1919:y1=540[bg];\
[1:v]scale=576:324[pip];\
[0:v][pip]overlay=x=W-w-48:y=H-h-48:enable='between(t,10,30)'[vid];\
[vid]scale=1790:1007,crop=1790:950[inset];\
[bg][inset]overlay=65:65:shortest=1,drawtext=fontfile=$font:text='Glimra benchmark':fontsize=64:\
fontcolor=white:x=(w-text_w)/2:y=108-text_h/2[v];\
[0:a][1:a]amix=inputs=2[a]"

# "<wall> <user> <system>" of a command on the cores; its output is dropped.
timed() {
  local name=$1
  shift
  if ! /usr/bin/time -f "%e %U %S" -o "$work/$name.time" taskset -c "$cores" "$@" >/dev/null 2>"$work/$name.err"; then
    echo "$name failed:" >&2
    tail -5 "$work/$name.err" >&2
    return 1
  fi
  cat "$work/$name.time"
}
# The real time in seconds of the one benchmark in a JSON report.
realTime() { python3 -c 'import json, sys; print(json.load(open(sys.argv[1]))["benchmarks"][0]["real_time"])' "$1"; }
ratio() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.2f", a / b }'; }

export GLIMRA_BENCH_CLIPS="$work" GLIMRA_BENCH_SECONDS="$seconds" GLIMRA_BENCH_OUTPUT="$work"
echo "load before: $(uptime)"
for round in $(seq 1 "$rounds"); do
  if [ -n "$baseline" ]; then
    read -r before_wall before_user before_sys < <(timed before "$baseline" --benchmark_filter=ExportTwoTracks \
      --benchmark_out="$work/before.out" --benchmark_out_format=json)
  fi
  # The export's log lines go to standard output: the report goes to a file of its own.
  read -r ours_wall ours_user ours_sys < <(timed ours "$bench" --benchmark_filter=ExportTwoTracks \
    --benchmark_out="$work/ours.out" --benchmark_out_format=json)
  read -r enc_wall enc_user enc_sys < <(timed encoder "$bench" --benchmark_filter=EncoderOnly \
    --benchmark_out="$work/encoder.out" --benchmark_out_format=json)
  read -r ff_wall ff_user ff_sys < <(timed ffmpeg ffmpeg -hide_banner -loglevel error -y \
    -i "$work/camera.mp4" -i "$work/screen.mp4" -filter_complex "$graph" -map "[v]" -map "[a]" \
    -c:v libx264 -preset medium -crf 18 -profile:v high -g 60 -pix_fmt yuv420p \
    -c:a aac -b:a 256k -ar 48000 -ac 2 "$work/ffmpeg.mp4")
  ours=$(realTime "$work/ours.out")
  encoder=$(realTime "$work/encoder.out")
  printf 'round %d: ours %6.2f s (process %6.2f s wall, user %6.1f, sys %5.1f)\n' "$round" "$ours" "$ours_wall" \
    "$ours_user" "$ours_sys"
  if [ -n "$baseline" ]; then
    before=$(realTime "$work/before.out")
    printf '         before %6.2f s (process %6.2f s wall, user %6.1f, sys %5.1f) before/encoder %s\n' "$before" \
      "$before_wall" "$before_user" "$before_sys" "$(ratio "$before" "$(realTime "$work/encoder.out")")"
  fi
  printf '         ffmpeg %6.2f s (user %6.1f, sys %5.1f)\n' "$ff_wall" "$ff_user" "$ff_sys"
  printf '         encoder only %6.2f s (user %6.1f, sys %5.1f, frames decoded beforehand)\n' "$encoder" \
    "$enc_user" "$enc_sys"
  printf '         ours/ffmpeg %s (goal <= 1.1)  ours/encoder %s (goal <= 1.25)\n' \
    "$(ratio "$ours" "$ff_wall")" "$(ratio "$ours" "$encoder")"
done
echo "load after: $(uptime)"

taskset -c 0 "$bench" --benchmark_filter=OverlayHook --benchmark_out="$work/hook.out" \
  --benchmark_out_format=json >/dev/null 2>&1
read -r hook_wall hook_cpu < <(python3 -c '
import json, sys
b = json.load(open(sys.argv[1]))["benchmarks"][0]
print(b["ms_per_frame"], b["cpu_ms_per_frame"])' "$work/hook.out")
printf 'overlay hook, one core: %.2f ms per 1080p frame wall, %.2f ms processor (goal <= 8)\n' "$hook_wall" "$hook_cpu"
