#!/usr/bin/env bash
# Times the side-by-side size ramp of two 1080p30 clips rendered to 1920 x 1080 BGRA frames through
# our renderer (decoding included, no encoding) against the ffmpeg command line decoding the same
# clips, scaling both into the panels of the ramp's middle over black and converting to BGRA, to
# -f null. Both run on four cores (taskset), ours also on one. Prints frames per second, ms per
# frame and the ratio.
#
# Usage: run_comparison.sh <release build folder>
#   (the folder holding bench/export/bench_export_planning, configured with -DGLIMRA_BUILD_BENCH=ON)
set -euo pipefail

build=${1:?usage: run_comparison.sh <release build folder>}
bench="$build/bench/export/bench_export_planning"
[ -x "$bench" ] || { echo "no $bench: build with -DGLIMRA_BUILD_BENCH=ON -DCMAKE_BUILD_TYPE=Release" >&2; exit 1; }
command -v ffmpeg >/dev/null || { echo "ffmpeg is not installed" >&2; exit 1; }
command -v taskset >/dev/null || { echo "taskset is not installed" >&2; exit 1; }

seconds=6
frames=$((seconds * 30))
work=$(mktemp -d "${TMPDIR:-/tmp}/export-plan-comparison.XXXXXX")
trap 'rm -f "$work"/camera.mp4 "$work"/screen.mp4; rmdir "$work"' EXIT

for name in camera screen; do
  ffmpeg -hide_banner -loglevel error -f lavfi -i "testsrc2=size=1920x1080:rate=30:duration=$seconds" \
    -c:v libx264 -preset veryfast -crf 20 -pix_fmt yuv420p "$work/$name.mp4"
done

# ms per frame and frames per second of ours on the given cores.
ours() {
  GLIMRA_BENCH_CLIPS="$work" taskset -c "$1" "$bench" --benchmark_filter=RenderSideBySideRamp \
    --benchmark_format=json 2>/dev/null | python3 -c '
import json, sys
b = json.load(sys.stdin)["benchmarks"][0]
print(b["ms_per_frame"], b["fps"])'
}

read -r ours4_ms ours4_fps < <(ours 0-3)
read -r ours1_ms ours1_fps < <(ours 0)

# The panels at a camera share of 0.5: each 960 wide; the pictures fitted, 960 x 540 at y 270.
start=$(date +%s.%N)
taskset -c 0-3 ffmpeg -hide_banner -loglevel error -threads 4 -filter_threads 4 \
  -i "$work/camera.mp4" -i "$work/screen.mp4" -filter_complex \
  "color=c=black:s=1920x1080:r=30[bg];[0:v]scale=960:540[c];[1:v]scale=960:540[s];\
[bg][c]overlay=0:270:shortest=1[t];[t][s]overlay=960:270,format=bgra[v]" \
  -map "[v]" -frames:v "$frames" -f null -
end=$(date +%s.%N)
theirs_fps=$(awk -v s="$start" -v e="$end" -v n="$frames" 'BEGIN { print n / (e - s) }')

printf 'ours, 4 cores:   %6.1f frames/s  %6.2f ms/frame (goal: under 33)\n' "$ours4_fps" "$ours4_ms"
printf 'ours, 1 core:    %6.1f frames/s  %6.2f ms/frame\n' "$ours1_fps" "$ours1_ms"
printf 'ffmpeg, 4 cores: %6.1f frames/s\n' "$theirs_fps"
printf 'ratio:           %6.2f (ours / ffmpeg on 4 cores; the goal is at least 1)\n' \
  "$(awk -v a="$ours4_fps" -v b="$theirs_fps" 'BEGIN { print a / b }')"
