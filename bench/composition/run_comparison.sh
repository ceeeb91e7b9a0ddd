#!/usr/bin/env bash
# Times our export of the two-track 1080p30 composition against the ffmpeg command line doing the
# same picture-in-picture overlay and encode (libx264 crf 18, preset medium, High profile, a key
# frame every 2 s, AAC 256 kbit/s at 48 kHz stereo) and prints the speed ratio.
#
# Usage: run_comparison.sh <release build folder>   (the folder holding bench/composition/bench_composition)
set -euo pipefail

build=${1:?usage: run_comparison.sh <release build folder>}
bench="$build/bench/composition/bench_composition"
[ -x "$bench" ] || { echo "no $bench: build with -DGLIMRA_BUILD_BENCH=ON -DCMAKE_BUILD_TYPE=Release" >&2; exit 1; }
command -v ffmpeg >/dev/null || { echo "ffmpeg is not installed" >&2; exit 1; }

work=$(mktemp -d "${TMPDIR:-/tmp}/composition-comparison.XXXXXX")
trap 'rm -f "$work"/*.mp4; rmdir "$work"' EXIT

# The same kind of sources for both sides: 20 s of moving 1080p30 test pictures with a tone.
for name in main pip; do
  ffmpeg -hide_banner -loglevel error -f lavfi -i "testsrc2=size=1920x1080:rate=30:duration=20" \
    -f lavfi -i "sine=frequency=440:sample_rate=48000:duration=20" \
    -c:v libx264 -preset veryfast -crf 20 -pix_fmt yuv420p -c:a aac -ac 2 "$work/$name.mp4"
done

ours=$(GLIMRA_BENCH_CLIPS="$work" "$bench" --benchmark_filter=Export --benchmark_format=json 2>/dev/null |
  grep -o '"fps": [0-9.e+]*' | head -1 | awk '{ print $2 }')

# The picture-in-picture: a quarter of the size, sliding from (40,40) to the bottom-right corner.
start=$(date +%s.%N)
ffmpeg -hide_banner -loglevel error -y -i "$work/main.mp4" -i "$work/pip.mp4" -filter_complex \
  "[1:v]scale=480:270[p];[0:v][p]overlay=x='40+(1920-80-480)*t/20':y='40+(1080-80-270)*t/20':eval=frame,format=yuv420p[v]" \
  -map "[v]" -map 0:a -c:v libx264 -profile:v high -preset medium -crf 18 -g 60 \
  -c:a aac -b:a 256k -ar 48000 -ac 2 "$work/reference.mp4"
end=$(date +%s.%N)
theirs=$(awk -v s="$start" -v e="$end" 'BEGIN { print 600 / (e - s) }')

printf 'ours:    %.1f frames/s\n' "$ours"
printf 'ffmpeg:  %.1f frames/s\n' "$theirs"
printf 'ratio:   %.2f (ours / ffmpeg; the goal is at least 1)\n' "$(awk -v a="$ours" -v b="$theirs" 'BEGIN { print a / b }')"
