#!/usr/bin/env bash
# The phone take writer and the phone clip crop beside the ffmpeg command line doing the same work:
#  - encode: raw BGRA 1080 x 1920 at 30 fps into libx264 (veryfast, 20 Mbit/s, High profile) against
#    BM_TakeWriterEncode; prints both rates and their ratio (ours / ffmpeg; goal 0.9 or more);
#  - crop: a 1080p clip cropped to its centred 9:16 part, scaled and encoded with libx264 (medium,
#    crf 18) against BM_PortraitCrop; prints both times and their ratio (goal 1.2 or less).
#
#   bench/capture/run_phone_take_comparison.sh [release build folder | path/to/bench_phone_take]
#   GLIMRA_BENCH_SECONDS=60 bench/capture/run_phone_take_comparison.sh build/bench   (the goals are for 60 s)
set -euo pipefail

repo="$(cd "$(dirname "$0")/../.." && pwd)"
bench="${1:-$repo/build/bench}"
[[ -d "$bench" ]] && bench="$bench/bench/capture/bench_phone_take"
if [[ ! -x "$bench" ]]; then
  echo "bench_phone_take not found at $bench" >&2
  exit 1
fi
for tool in ffmpeg python3; do
  command -v "$tool" >/dev/null || { echo "$tool is not installed" >&2; exit 1; }
done
seconds="${GLIMRA_BENCH_SECONDS:-10}"
work="$(mktemp -d "${TMPDIR:-/tmp}/glimra-phone-take-compare-XXXXXX")"
cleanup() {
  rm -f "$work/bench.json" "$work/encode.mp4" "$work/source.mov" "$work/crop.mov"
  rmdir "$work" 2>/dev/null || true
}
trap cleanup EXIT

GLIMRA_BENCH_SECONDS="$seconds" "$bench" --benchmark_filter='BM_TakeWriterEncode/threads:0|BM_PortraitCrop' \
  --benchmark_format=json --benchmark_out="$work/bench.json" --benchmark_out_format=json >/dev/null

# 300 frames of a moving test picture, as BM_TakeWriterEncode writes.
start=$(date +%s.%N)
ffmpeg -v error -f lavfi -i "testsrc2=size=1080x1920:rate=30,format=bgra" -frames:v 300 \
  -c:v libx264 -preset veryfast -profile:v high -b:v 20M -pix_fmt yuv420p -y "$work/encode.mp4"
end=$(date +%s.%N)
ffmpeg_fps=$(python3 -c "print(300 / ($end - $start))")

ffmpeg -v error -f lavfi -i "testsrc2=size=1920x1080:rate=30" -t "$seconds" -c:v libx264 -preset veryfast \
  -pix_fmt yuv420p -y "$work/source.mov"
start=$(date +%s.%N)
ffmpeg -v error -i "$work/source.mov" -vf "crop=607.5:1080:656.25:0,scale=606:1080" -c:v libx264 -preset medium \
  -crf 18 -pix_fmt yuv420p -y "$work/crop.mov"
end=$(date +%s.%N)
ffmpeg_crop=$(python3 -c "print($end - $start)")

python3 - "$work/bench.json" "$ffmpeg_fps" "$ffmpeg_crop" "$seconds" <<'PY'
import json, sys
runs = {b["name"]: b for b in json.load(open(sys.argv[1]))["benchmarks"]}
ffmpeg_fps, ffmpeg_crop, seconds = float(sys.argv[2]), float(sys.argv[3]), float(sys.argv[4])
ours = next(b for n, b in runs.items() if n.startswith("BM_TakeWriterEncode"))
print(f"encode: ours {ours['fps']:.1f} fps, ffmpeg {ffmpeg_fps:.1f} fps, ratio {ours['fps'] / ffmpeg_fps:.2f} (goal >= 0.9)")
crop = next(b for n, b in runs.items() if n.startswith("BM_PortraitCrop"))
crop_seconds = seconds / crop["times_real_time"]
print(f"crop of {seconds:.0f} s: ours {crop_seconds:.2f} s ({crop['times_real_time']:.2f}x real time, goal >= 2), "
      f"ffmpeg {ffmpeg_crop:.2f} s, ratio {crop_seconds / ffmpeg_crop:.2f} (goal <= 1.2)")
PY
