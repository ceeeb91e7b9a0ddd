#!/usr/bin/env bash
# A whole project's export against the encoder alone on the export's finished picture, back to back
# in one run, repeated.
#
# Makes the recordings with ffmpeg: a 1280 x 720 camera (a moving test picture with sensor-like
# noise) and a 1920 x 1080 screen, both 30 frames per second with a tone, GLIMRA_BENCH_SECONDS
# long (30 by default). Then, `rounds` times (default 2), on the same cores (GLIMRA_BENCH_CORES,
# 0-7 by default):
#   export:   bench_export_full_project's ExportFullProject (layout transition, picture in picture,
#             film look with grain, title, gradient background with inset, rounded corners and
#             shadow; 1280 x 720, libx264 medium, CRF 18; AAC 256 kbit/s);
#   encoder:  its EncodeFinishedPicture (that export's frames, decoded beforehand, through our
#             writer with the same settings).
# Prints the wall and processor seconds of both, the ratio export / encoder (goal at most 1.5) and
# the load before and after.
#
# Usage: run_full_project_comparison.sh <release build folder> [rounds]
#   (the folder holding bench/export/bench_export_full_project, configured with -DGLIMRA_BUILD_BENCH=ON)
set -euo pipefail

usage="usage: run_full_project_comparison.sh <release build folder> [rounds]"
build=${1:?$usage}
rounds=${2:-2}
bench="$build/bench/export/bench_export_full_project"
[ -x "$bench" ] || { echo "no $bench: build with -DGLIMRA_BUILD_BENCH=ON -DCMAKE_BUILD_TYPE=Release" >&2; exit 1; }
for tool in ffmpeg taskset python3; do
  command -v "$tool" >/dev/null || { echo "$tool is not installed" >&2; exit 1; }
done

seconds=${GLIMRA_BENCH_SECONDS:-30}
cores=${GLIMRA_BENCH_CORES:-0-7}
work=$(mktemp -d "${TMPDIR:-/tmp}/full-project-comparison.XXXXXX")
cleanup() {
  rm -f "$work"/camera.mp4 "$work"/screen.mp4 "$work"/export.mp4 "$work"/encoder-only.mp4 "$work"/*.json \
    "$work"/*.log
  rmdir "$work"
}
trap cleanup EXIT

ffmpeg -hide_banner -loglevel error -f lavfi -i "testsrc2=size=1280x720:rate=30:duration=$seconds,noise=alls=10:allf=t" \
  -f lavfi -i "sine=frequency=440:sample_rate=48000:duration=$seconds" \
  -c:v libx264 -preset veryfast -crf 20 -pix_fmt yuv420p -c:a aac -ac 2 "$work/camera.mp4"
ffmpeg -hide_banner -loglevel error -f lavfi -i "testsrc=size=1920x1080:rate=30:duration=$seconds" \
  -f lavfi -i "sine=frequency=660:sample_rate=48000:duration=$seconds" \
  -c:v libx264 -preset veryfast -crf 20 -pix_fmt yuv420p -c:a aac -ac 2 "$work/screen.mp4"

# "<wall> <processor>" seconds of the one benchmark the filter picks, timed inside the program.
measure() {
  local filter=$1 name=$2
  if ! taskset -c "$cores" "$bench" --benchmark_filter="$filter" --benchmark_out="$work/$name.json" \
    --benchmark_out_format=json >"$work/$name.log" 2>&1; then
    echo "$name failed:" >&2
    tail -5 "$work/$name.log" >&2
    return 1
  fi
  python3 - "$work/$name.json" <<'PY'
import json, sys
b = json.load(open(sys.argv[1]))["benchmarks"][0]
if "error_message" in b:
    sys.exit("the benchmark stopped: " + b["error_message"])
print(b["wall_s"], b["cpu_s"])
PY
}
ratio() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.2f", a / b }'; }

export GLIMRA_BENCH_CLIPS="$work" GLIMRA_BENCH_OUTPUT="$work" GLIMRA_BENCH_SECONDS="$seconds"
echo "${seconds} s at 1280 x 720 on cores $cores; load before: $(uptime)"
for round in $(seq 1 "$rounds"); do
  read -r export_wall export_cpu < <(measure ExportFullProject export)
  read -r encoder_wall encoder_cpu < <(measure EncodeFinishedPicture encoder)
  printf 'round %d: export  %6.2f s wall, %6.1f s processor\n' "$round" "$export_wall" "$export_cpu"
  printf '         encoder %6.2f s wall, %6.1f s processor (the finished picture alone)\n' "$encoder_wall" \
    "$encoder_cpu"
  printf '         export/encoder %s wall (goal <= 1.5), %s processor\n' "$(ratio "$export_wall" "$encoder_wall")" \
    "$(ratio "$export_cpu" "$encoder_cpu")"
done
echo "load after: $(uptime)"
