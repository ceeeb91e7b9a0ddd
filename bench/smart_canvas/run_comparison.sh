#!/usr/bin/env bash
# Times our batch of three canvases (YouTube 1920x1080, TikTok 1080x1920, Instagram Post 1080x1080:
# the screen alone filling its inner frame, inset 54 px on a solid #0a0a0a background) of a 60 s
# 1080p30 source against the ffmpeg command line doing the same crops, scales and pads with the same
# encoder settings (libx264 crf 18, preset medium, High profile, a key frame every 2 s, AAC 256 kbit/s
# at 48 kHz stereo), one after another, and prints the speed ratio. Then it runs our batch on two
# cores for the real-time factors, and the per-frame compositing benchmark.
#
# Usage: run_comparison.sh <release build folder> [<baseline release build folder>]
#   (each folder holds bench/smart_canvas/bench_smart_canvas). With a baseline, its batch is timed
#   in the same run, right before ours, so that a change is measured under the same load.
# GLIMRA_CANVAS_BENCH_SECONDS sets the source's length (60 by default); GLIMRA_CANVAS_TWO_CORES=0
# leaves out the two-core run. Each batch prints its processor time beside its wall time, and the
# load is printed before and after: the machine is shared, so compare figures of one run only.
#
# Figures on the shared 8-core machine, wall / processor seconds of the batch (60 s source):
#   earlier:                         ratio 0.97 (47.7 s against 46.4 s); 0.98 with a 10 s source
#   run 1 (load 18 -> 13):  before   72.3 s / 306 s   ratio 0.83
#                           after    64.6 s / 275 s   ratio 0.92   ffmpeg 59.8 s / 277 s
#   run 2 (load 18 -> 18):  before  116.2 s / 354 s   ratio 0.93
#                           after   132.1 s / 337 s   ratio 0.82   ffmpeg 108.6 s / 293 s
#   20 s source, before and after in turn (load 16-19): before 33.7 s / 121 s, 27.7 s / 131 s;
#                                                       after  31.4 s / 110 s, 22.0 s / 106 s
# The batch now takes about the processor time ffmpeg's does, 10-15 % less than before; the wall
# time follows whatever else the machine runs at the moment.
set -euo pipefail

build=${1:?usage: run_comparison.sh <release build folder> [<baseline release build folder>]}
bench="$build/bench/smart_canvas/bench_smart_canvas"
[ -x "$bench" ] || { echo "no $bench: build with -DGLIMRA_BUILD_BENCH=ON -DCMAKE_BUILD_TYPE=Release" >&2; exit 1; }
baseline=""
if [ -n "${2:-}" ]; then
  baseline="$2/bench/smart_canvas/bench_smart_canvas"
  [ -x "$baseline" ] || { echo "no $baseline" >&2; exit 1; }
fi
command -v ffmpeg >/dev/null || { echo "ffmpeg is not installed" >&2; exit 1; }
seconds=${GLIMRA_CANVAS_BENCH_SECONDS:-60}

work=$(mktemp -d "${TMPDIR:-/tmp}/canvas-comparison.XXXXXX")
trap 'rm -f "$work"/*.mp4 "$work/times"; rmdir "$work"' EXIT

ffmpeg -hide_banner -loglevel error -f lavfi -i "testsrc2=size=1920x1080:rate=30:duration=$seconds" \
  -f lavfi -i "sine=frequency=440:sample_rate=48000:duration=$seconds" \
  -c:v libx264 -preset veryfast -crf 20 -pix_fmt yuv420p -c:a aac -ac 2 "$work/screen.mp4"

# Sets `spent` to the processor seconds (user + system) of the children that ended since the last
# call. Not called through $(...): the count is the shell's own.
processor_mark=0
spent=0
processor_since() {
  local now
  times >"$work/times"  # a builtin in a pipe or $(...) would count a subshell's children
  now=$(tail -1 "$work/times" | awk '{ split($1, u, /m|s/); split($2, s, /m|s/); print u[1] * 60 + u[2] + s[1] * 60 + s[2] }')
  spent=$(awk -v a="$now" -v b="$processor_mark" 'BEGIN { printf "%.1f", a - b }')
  processor_mark=$now
}
processor_since

batch_time() {  # the seconds of one batch of the given program; arguments before it go first (e.g. taskset)
  GLIMRA_BENCH_CLIPS="$work" "$@" --benchmark_filter=CanvasBatch --benchmark_format=json 2>/dev/null |
    grep -o '"real_time": [0-9.e+]*' | head -1 | awk '{ print $2 }'
}
echo "load before: $(uptime | sed 's/.*load average: //')"
if [ -n "$baseline" ]; then
  before=$(batch_time "$baseline")
  processor_since
  before_cpu=$spent
fi
ours=$(batch_time "$bench")
processor_since
ours_cpu=$spent

# The inner frame is (W - 108) x (H - 108) at (54, 54), filled by the screen and cropped.
start=$(date +%s.%N)
for size in "1920 1080" "1080 1920" "1080 1080"; do
  read -r cw ch <<<"$size"
  w=$((cw - 108)); h=$((ch - 108))
  ffmpeg -hide_banner -loglevel error -y -i "$work/screen.mp4" -filter_complex \
    "[0:v]scale=$w:$h:force_original_aspect_ratio=increase,crop=$w:$h,pad=$cw:$ch:54:54:color=0x0a0a0a,format=yuv420p[v]" \
    -map "[v]" -map 0:a -c:v libx264 -profile:v high -preset medium -crf 18 -g 60 \
    -c:a aac -b:a 256k -ar 48000 -ac 2 "$work/reference_${cw}x${ch}.mp4"
done
end=$(date +%s.%N)
theirs=$(awk -v s="$start" -v e="$end" 'BEGIN { print e - s }')
processor_since
theirs_cpu=$spent
echo "load after:  $(uptime | sed 's/.*load average: //')"

if [ -n "$baseline" ]; then
  printf 'before:  %.1f s for the batch, %s s of processor time; ratio %.2f\n' "$before" "$before_cpu" \
    "$(awk -v a="$before" -v b="$theirs" 'BEGIN { print b / a }')"
fi
printf 'ours:    %.1f s for the batch, %s s of processor time\n' "$ours" "$ours_cpu"
printf 'ffmpeg:  %.1f s for the batch, %s s of processor time\n' "$theirs" "$theirs_cpu"
printf 'ratio:   %.2f (ffmpeg time / ours; the goal is at least 1)\n' "$(awk -v a="$ours" -v b="$theirs" 'BEGIN { print b / a }')"
printf 'on %d cores: %.2f x real time (goal at least 2 on 8)\n' "$(nproc)" \
  "$(awk -v t="$ours" -v s="$seconds" 'BEGIN { print 3 * s / t }')"
if command -v taskset >/dev/null && [ "${GLIMRA_CANVAS_TWO_CORES:-1}" != 0 ]; then
  two=$(batch_time taskset -c 0,1 "$bench")
  printf 'on 2 cores: %.2f x real time (goal at least 0.5)\n' "$(awk -v t="$two" -v s="$seconds" 'BEGIN { print 3 * s / t }')"
fi
"$bench" --benchmark_filter=CanvasFrame
