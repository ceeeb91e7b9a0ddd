# Sourced by the side-by-side comparison scripts: times a benchmark that renders the side-by-side
# panels of two 1080p30 clips to BGRA frames (decoding included, no encoding) against the ffmpeg
# command line decoding the same clips, scaling both into the same panels over black and converting
# to BGRA, to -f null, and prints frames per second, ms per frame and the ratio.
#
# compare_side_by_side <bench> <benchmark filter> <seconds> <cores> <core count> <canvas WxH>
#                      <panel WxH> <first panel X:Y> <second panel X:Y>
# Ours runs on <cores> (a taskset list) and on core 0 alone; ffmpeg on <cores> with <core count>
# threads.
compare_side_by_side() {
  local bench=$1 filter=$2 seconds=$3 cores=$4 count=$5 canvas=$6 panel=$7 first=$8 second=$9
  [ -x "$bench" ] || { echo "no $bench: build with -DGLIMRA_BUILD_BENCH=ON -DCMAKE_BUILD_TYPE=Release" >&2; return 1; }
  command -v ffmpeg >/dev/null || { echo "ffmpeg is not installed" >&2; return 1; }
  command -v taskset >/dev/null || { echo "taskset is not installed" >&2; return 1; }

  local frames=$((seconds * 30)) work
  work=$(mktemp -d "${TMPDIR:-/tmp}/side-by-side-comparison.XXXXXX")
  # shellcheck disable=SC2064
  trap "rm -f '$work/camera.mp4' '$work/screen.mp4'; rmdir '$work'" EXIT

  local name
  for name in camera screen; do
    ffmpeg -hide_banner -loglevel error -f lavfi -i "testsrc2=size=1920x1080:rate=30:duration=$seconds" \
      -c:v libx264 -preset veryfast -crf 20 -pix_fmt yuv420p "$work/$name.mp4"
  done

  # ms per frame and frames per second of ours on the given cores.
  ours() {
    GLIMRA_BENCH_CLIPS="$work" taskset -c "$1" "$bench" --benchmark_filter="$filter" \
      --benchmark_format=json 2>/dev/null | python3 -c '
import json, sys
b = json.load(sys.stdin)["benchmarks"][0]
print(b["ms_per_frame"], b["fps"])'
  }

  local many_ms many_fps one_ms one_fps
  read -r many_ms many_fps < <(ours "$cores")
  read -r one_ms one_fps < <(ours 0)

  local start end theirs_fps
  start=$(date +%s.%N)
  taskset -c "$cores" ffmpeg -hide_banner -loglevel error -threads "$count" -filter_threads "$count" \
    -i "$work/camera.mp4" -i "$work/screen.mp4" -filter_complex \
    "color=c=black:s=$canvas:r=30[bg];[0:v]scale=${panel/x/:}[c];[1:v]scale=${panel/x/:}[s];\
[bg][c]overlay=$first:shortest=1[t];[t][s]overlay=$second,format=bgra[v]" \
    -map "[v]" -frames:v "$frames" -f null -
  end=$(date +%s.%N)
  theirs_fps=$(awk -v s="$start" -v e="$end" -v n="$frames" 'BEGIN { print n / (e - s) }')

  printf 'ours, %d cores:   %6.1f frames/s  %6.2f ms/frame (goal: under 33)\n' "$count" "$many_fps" "$many_ms"
  printf 'ours, 1 core:    %6.1f frames/s  %6.2f ms/frame\n' "$one_fps" "$one_ms"
  printf 'ffmpeg, %d cores: %6.1f frames/s\n' "$count" "$theirs_fps"
  printf 'ratio:           %6.2f (ours / ffmpeg on %d cores; the goal is at least 1)\n' \
    "$(awk -v a="$many_fps" -v b="$theirs_fps" 'BEGIN { print a / b }')" "$count"
}
