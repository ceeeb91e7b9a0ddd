#!/usr/bin/env bash
# Times the side-by-side preview composition of two 1080p30 clips, rendered to 1280 x 720 BGRA
# frames through our renderer (decoding included), against the ffmpeg command line decoding the
# same clips, scaling both into the same panels over black and converting to BGRA, to -f null. Both
# run on two cores (taskset), ours also on one. Prints frames per second, ms per frame and the ratio.
#
# Usage: run_composition_comparison.sh <release build folder>
#   (the folder holding bench/preview/bench_preview_composition, configured with -DGLIMRA_BUILD_BENCH=ON)
set -euo pipefail

build=${1:?usage: run_composition_comparison.sh <release build folder>}
bench="$build/bench/preview/bench_preview_composition"
[ -x "$bench" ] || { echo "no $bench: build with -DGLIMRA_BUILD_BENCH=ON -DCMAKE_BUILD_TYPE=Release" >&2; exit 1; }
command -v ffmpeg >/dev/null || { echo "ffmpeg is not installed" >&2; exit 1; }
command -v taskset >/dev/null || { echo "taskset is not installed" >&2; exit 1; }

seconds=10
frames=$((seconds * 30))
work=$(mktemp -d "${TMPDIR:-/tmp}/preview-composition-comparison.XXXXXX")
trap 'rm -f "$work"/camera.mp4 "$work"/screen.mp4; rmdir "$work"' EXIT

for name in camera screen; do
  ffmpeg -hide_banner -loglevel error -f lavfi -i "testsrc2=size=1920x1080:rate=30:duration=$seconds" \
    -c:v libx264 -preset veryfast -crf 20 -pix_fmt yuv420p "$work/$name.mp4"
done

# ms per frame and frames per second of ours on the given cores.
ours() {
  GLIMRA_BENCH_CLIPS="$work" taskset -c "$1" "$bench" --benchmark_filter=RenderSideBySide \
    --benchmark_format=json 2>/dev/null | python3 -c '
import json, sys
b = json.load(sys.stdin)["benchmarks"][0]
print(b["ms_per_frame"], b["fps"])'
}

read -r ours2_ms ours2_fps < <(ours 0,1)
read -r ours1_ms ours1_fps < <(ours 0)

# The same panels as the builder's plain form at share 0.5: 577.6 x 324.9 at (43.2, 197.55) and
# (659.2, 197.55), rounded to whole pixels.
start=$(date +%s.%N)
taskset -c 0,1 ffmpeg -hide_banner -loglevel error -threads 2 -filter_threads 2 \
  -i "$work/camera.mp4" -i "$work/screen.mp4" -filter_complex \
  "color=c=black:s=1280x720:r=30[bg];[0:v]scale=578:325[c];[1:v]scale=578:325[s];\
[bg][c]overlay=43:198:shortest=1[t];[t][s]overlay=659:198,format=bgra[v]" \
  -map "[v]" -frames:v "$frames" -f null -
end=$(date +%s.%N)
theirs_fps=$(awk -v s="$start" -v e="$end" -v n="$frames" 'BEGIN { print n / (e - s) }')

printf 'ours, 2 cores:   %6.1f frames/s  %6.2f ms/frame (goal: under 33)\n' "$ours2_fps" "$ours2_ms"
printf 'ours, 1 core:    %6.1f frames/s  %6.2f ms/frame\n' "$ours1_fps" "$ours1_ms"
printf 'ffmpeg, 2 cores: %6.1f frames/s\n' "$theirs_fps"
printf 'ratio:           %6.2f (ours / ffmpeg on 2 cores; the goal is at least 1)\n' \
  "$(awk -v a="$ours2_fps" -v b="$theirs_fps" 'BEGIN { print a / b }')"
